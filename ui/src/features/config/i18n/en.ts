// English texts of the configuration editor: the default, and the fallback of the other languages.
const en = {
  config: {
    open_httpd: "httpd.conf",
    httpd_title: "Apache configuration (httpd.conf)",
    httpd_note: "Varnoke rewrites the port, server root, document root and PHP lines at every Apache start; your other lines stay.",
    close: "Close",
    saving: "SAVING...",
    save_changes: "SAVE CHANGES",
    save_success: "✅ Saved successfully! Please restart Apache to apply.",
    error_save: "❌ Error:",
    error_read_file: "// Error reading file:",
    read_only: "The file could not be read, so it cannot be saved from here.",
    loading_editor: "Loading editor...",
  },
};

type Texts = typeof en;
declare module "../../../i18n/table" {
  interface TextTable extends Texts {}
}

export default en;
