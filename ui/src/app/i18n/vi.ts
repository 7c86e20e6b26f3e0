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
    update_available_title: "Cập nhật hệ thống",
    update_available_body: "🚀 Có phiên bản Varnoke mới: v{{version}}\n\nNội dung:\n{{body}}\n\nBạn có muốn cập nhật và khởi động lại ứng dụng ngay không?",
    update_stopping_services: "Đang dừng Apache & MySQL để giải phóng file...",
    update_connecting: "Đang kết nối tới máy chủ...",
    update_downloading_percent: "Đang tải: {{percent}}%",
    update_installing: "Đã tải xong! Đang cài đặt (Vui lòng chờ)...",
    update_warning: "Tuyệt đối không đóng ứng dụng trong quá trình này.",
    update_error_title: "Lỗi cập nhật",
    update_error_body: "Quá trình cập nhật thất bại. Vui lòng kiểm tra console log.\nChi tiết lỗi: {{error}}",
  },
};

export default vi;
