import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Japanese texts of the dashboard screen; a key missing here shows its English text.
const ja: PartialOf<typeof en> = {
  dashboard: {
    running: "実行中",
    stopped: "停止",
    version: "バージョン",
    port: "待受ポート",
    pid: "プロセスID",
  },
};

export default ja;
