import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Vietnamese texts of the dashboard screen; a key missing here shows its English text.
const vi: PartialOf<typeof en> = {
  dashboard: {
    running: "Đang hoạt động",
    stopped: "Đã dừng",
    version: "Phiên bản",
    port: "Port listening",
    pid: "Process ID",
  },
};

export default vi;
