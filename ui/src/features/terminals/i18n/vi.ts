import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Vietnamese texts of the SSH terminal window; a key missing here shows its English text.
const vi: PartialOf<typeof en> = {
  ssh: {
    title_terminal: "Varnoke SSH Terminal",
    connecting_to: "Đang kết nối tới {{serverName}}...",
    error_connect: "✗ Lỗi kết nối: ",
    connection_closed: "[Đã đóng kết nối]",
    status_connecting: "Đang kết nối...",
    status_connected: "Đã kết nối",
    status_error: "Lỗi kết nối",
    status_disconnected: "Đã ngắt kết nối",
    btn_close: "Đóng",
  },
};

export default vi;
