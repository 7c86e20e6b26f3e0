import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Vietnamese texts of the configuration editor; a key missing here shows its English text.
const vi: PartialOf<typeof en> = {
  config: {
    open_httpd: "httpd.conf",
    httpd_title: "Cấu hình Apache (httpd.conf)",
    httpd_note: "Varnoke ghi lại các dòng port, server root, document root và PHP mỗi lần khởi động Apache; các dòng khác của bạn được giữ nguyên.",
    close: "Đóng",
    saving: "ĐANG LƯU...",
    save_changes: "LƯU THAY ĐỔI",
    save_success: "✅ Lưu thành công! Vui lòng khởi động lại Apache để áp dụng.",
    error_save: "❌ Lỗi:",
    error_read_file: "// Lỗi đọc file:",
    read_only: "Không đọc được file nên không thể lưu từ đây.",
    loading_editor: "Đang tải trình soạn thảo...",
  },
};

export default vi;
