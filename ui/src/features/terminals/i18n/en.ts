// English texts of the SSH terminal window: the default, and the fallback of the other languages.
const en = {
  ssh: {
    title_terminal: "Varnoke SSH Terminal",
    connecting_to: "Connecting to {{serverName}}...",
    error_connect: "✗ Connection error: ",
    connection_closed: "[Connection closed]",
    status_connecting: "Connecting...",
    status_connected: "Connected",
    status_error: "Connection Error",
    status_disconnected: "Disconnected",
    btn_close: "Close",
  },
};

type Texts = typeof en;
declare module "../../../i18n/table" {
  interface TextTable extends Texts {}
}

export default en;
