// English texts of the System logs screen: the default, and the fallback of the other languages.
const en = {
  logs: {
    source_apache_access: "Apache Access",
    source_apache_error: "Apache Error",
    source_apache_startup: "Apache Startup",
    source_mysql_error: "MySQL Error",
    source_php_errors: "PHP Errors",
    sys_error_read: "[SYSTEM ERROR] Cannot read log: ",
    title: "Real-time Logs",
    live_stream: "Live Stream",
    search_placeholder: "Filter log content...",
    btn_refresh: "Refresh",
    log_sources: "Log Sources",
    total: "TOTAL:",
    waiting: "Waiting for incoming logs...",
    auto_scroll: "Auto-scroll",
    wrap_text: "Wrap text",
    status_running: "Status: Running",
  },
};

type Texts = typeof en;
declare module "../../../i18n/table" {
  interface TextTable extends Texts {}
}

export default en;
