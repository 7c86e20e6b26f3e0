// English texts of the Domains screen: the default, and the fallback of the other languages.
const en = {
  vhosts: {
    title: "Website Management (Domains)",
    description: "System will automatically configure Virtual Hosts & hosts file (requires Admin permissions)",
    settings: "HTTPD Settings",
    add_website: "Add Website",
    empty_list: "No websites configured yet.",
    empty_desc: "Click 'Add Website' to get started.",
    table_status: "Status",
    table_domain: "Domain",
    table_php_version: "PHP Version",
    table_path: "Path",
    table_actions: "Actions",
    open_browser: "Open Browser",
    default: "Default",
    open_folder: "Open Folder",
    open_failed: "Could not open {{target}}: {{error}}",
    open_terminal: "Open in Terminal",
    edit: "Edit",
    delete: "Delete",
    modal_edit_title: "Edit Website Configuration",
    modal_add_title: "Add New Website",
    modal_domain: "Domain (Hostname)",
    modal_php_version: "PHP Version (Optional)",
    modal_php_default: "-- Use Apache's default --",
    modal_path: "Source Code Path (Path)",
    select_folder_title: "Select Source Code Folder",
    btn_cancel: "Cancel",
    btn_save: "Save Settings",
    btn_saving: "Saving...",
    btn_save_restart: "Save & Restart Apache",
    alert_fill_all: "Please enter both Hostname and Path!",
    confirm_delete:
      "Are you sure you want to delete Website '{{hostname}}'?\nThis only removes the configuration, not the source code.",
    confirm_delete_title: "Confirm Delete",
    restarting_apache: "Restarting Apache to apply new configuration...",
    restart_success: "✅ Config saved and Apache restarted successfully!",
    restart_error: "⚠️ Config saved but Apache restart failed:",
    skipped_sites:
      "⚠️ Saved, but these stored sites were left out because their names are no longer accepted: {{sites}}. They stay in the list but are not written to Apache's configuration or the hosts file, so they do not open. Edit or delete them.",
  },
};

type Texts = typeof en;
declare module "../../../i18n/table" {
  interface TextTable extends Texts {}
}

export default en;
