// English texts of the PHP manager: the default, and the fallback of the other languages.
const en = {
  php: {
    title: "PHP Environment Configuration",
    status: "Status:",
    running: "Running",
    stopped: "Stopped",
    tab_version: "Versions",
    tab_config: "php.ini",
    tab_settings: "Settings",
    scanning_cloud: "Scanning Cloud...",
    select_desc: "Select a PHP version below to apply system-wide.",
    installed: "Installed",
    ready_to_download: "Ready to download",
    download: "Download",
    wait: "Wait...",
    saving: "SAVING...",
    save_changes: "SAVE CHANGES",
    error_read_file: "// Error reading file or version not downloaded:",
    save_success: "✅ Saved successfully! Please restart Apache to apply.",
    error_save: "❌ Error:",
    downloading: "Downloading PHP {{version}}... Please do not close.",
    error_download: "❌ Download error:",
    delete: "Delete",
    confirm_delete: "Are you sure you want to delete PHP {{version}}? This will remove the entire PHP core directory and related configurations.",
    error_delete: "❌ Delete error:",
    settings_general: "General Settings",
    settings_extensions: "PHP Extensions",
    settings_display_errors: "Display Errors (display_errors)",
    settings_error_reporting: "Error Reporting (error_reporting)",
    settings_memory_limit: "Memory Limit (memory_limit)",
    settings_post_max_size: "Post Max Size (post_max_size)",
    settings_upload_max_filesize: "Upload Max Filesize (upload_max_filesize)",
    settings_max_execution_time: "Max Execution Time (max_execution_time)",
    settings_timezone: "Timezone (date.timezone)",
    ext_search_placeholder: "Search extensions...",
    ext_enable: "Enable",
    ext_disable: "Disable",
  },
};

type Texts = typeof en;
declare module "../../../i18n/table" {
  interface TextTable extends Texts {}
}

export default en;
