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
    not_built: "This screen is not built yet.",
    not_built_short: "not built yet",
  },
};

type Texts = typeof en;
declare module "../../i18n/table" {
  interface TextTable extends Texts {}
}

export default en;
