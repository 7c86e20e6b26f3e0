// English texts of the frame: the default, and the fallback of the other languages.
const en = {
  sidebar: {
    dashboard: "Dashboard",
    php: "PHP Manager",
    vhosts: "Domains",
    database: "Database",
    servers: "SSH / FTP",
    logs: "System Logs",
    tunnel: "Tunnel",
    about: "Settings",
    exit: "Exit Application",
  },
  app: {
    starting_service: "Starting {{name}}...",
    stopping_service: "Stopping {{name}}...",
    please_wait_process: "This process may take a few seconds. Please wait...",
    update_downloading: "Downloading update...",
    update_available_title: "System Update",
    update_available_body: "🚀 A new version of Varnoke is available: v{{version}}\n\nRelease notes:\n{{body}}\n\nDo you want to update and restart now?",
    update_stopping_services: "Stopping Apache & MySQL to release files...",
    update_connecting: "Connecting to server...",
    update_downloading_percent: "Downloading: {{percent}}%",
    update_installing: "Download complete! Installing (Please wait)...",
    update_warning: "Absolutely do not close the application during this process.",
    update_error_title: "Update Error",
    update_error_body: "Update process failed. Please check the console log.\nError details: {{error}}",
  },
};

type Texts = typeof en;
declare module "../../i18n/table" {
  interface TextTable extends Texts {}
}

export default en;
