// English texts of the dashboard screen: the default, and the fallback of the other languages.
const en = {
  dashboard: {
    running: "Running",
    stopped: "Stopped",
    version: "Version",
    port: "Port listening",
    pid: "Process ID",
  },
};

type Texts = typeof en;
declare module "../../../i18n/table" {
  interface TextTable extends Texts {}
}

export default en;
