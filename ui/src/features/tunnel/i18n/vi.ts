import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Vietnamese texts of the Tunnel screen; a key missing here shows its English text.
const vi: PartialOf<typeof en> = {
  tunnel: {
    title: "Tunnel",
    description:
      "Mở cổng kết nối (Public URL) để chi sẻ dự án của bạn lên internet ngay lập tức mà không cần cấu hình NAT hay can thiệp vào Router/Model mạng.",
    live: "Live",
    label_host: "Local Host",
    label_port: "Port",
    public_url: "Your Public URL",
    copy: "Copy to Clipboard",
    note: "Lưu ý: URL này sẽ thay đổi mỗi khi bạn khởi động lại Tunnel.",
    alert_port: "Vui lòng nhập Port (VD: 80, 8080)",
    toast_ready: "Tunnel đã sẵn sàng!",
    toast_disconnected: "Đã ngắt kết nối Tunnel",
    toast_copied: "Đã copy link thành công! 🚀",
    error: "Lỗi: ",
    error_stop: "Lỗi khi tắt Tunnel: ",
  },
};

export default vi;
