import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Vietnamese texts of the System logs screen; a key missing here shows its English text.
const vi: PartialOf<typeof en> = {
  logs: {
    sys_error_read: "[LỖI HỆ THỐNG] Không thể đọc log: ",
    search_placeholder: "Lọc nội dung log...",
    btn_refresh: "Làm mới",
  },
};

export default vi;
