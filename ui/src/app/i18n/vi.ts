import type { PartialOf } from "../../i18n/table";
import type en from "./en";

// Vietnamese texts of the frame; a key missing here shows its English text.
const vi: PartialOf<typeof en> = {
  sidebar: {
    dashboard: "Bảng điều khiển",
    php: "Quản lý PHP",
    vhosts: "Tên miền (Domain)",
    database: "Cơ sở dữ liệu",
    servers: "SSH / FTP",
    logs: "Nhật ký hệ thống",
    tunnel: "Tunnel (Chia sẻ)",
    about: "Cài đặt",
    exit: "Thoát ứng dụng",
  },
  app: {
    starting_service: "Đang khởi động {{name}}...",
    stopping_service: "Đang dừng {{name}}...",
    please_wait_process: "Quá trình này có thể mất vài giây. Vui lòng chờ...",
    update_downloading: "Đang tải bản cập nhật...",
    not_built: "Màn hình này chưa được xây dựng.",
    not_built_short: "chưa xây dựng",
  },
};

export default vi;
