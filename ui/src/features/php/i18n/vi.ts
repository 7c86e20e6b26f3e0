import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Vietnamese texts of the PHP manager; a key missing here shows its English text.
const vi: PartialOf<typeof en> = {
  php: {
    title: "Cấu hình môi trường PHP",
    status: "Trạng thái:",
    running: "Đang hoạt động",
    stopped: "Đang dừng",
    tab_version: "Phiên bản",
    tab_config: "php.ini",
    tab_settings: "Cài đặt",
    scanning_cloud: "Đang quét Cloud...",
    select_desc: "Chọn phiên bản PHP bên dưới để áp dụng cho toàn bộ hệ thống.",
    installed: "Đã cài sẵn",
    ready_to_download: "Sẵn sàng tải về",
    download: "Tải",
    wait: "Wait...",
    saving: "ĐANG LƯU...",
    save_changes: "LƯU THAY ĐỔI",
    error_read_file: "// Lỗi đọc file hoặc phiên bản chưa được tải về:",
    save_success: "✅ Lưu thành công! Vui lòng khởi động lại Apache để áp dụng.",
    error_save: "❌ Lỗi:",
    downloading: "Đang tải PHP {{version}}... Vui lòng không tắt ứng dụng.",
    error_download: "❌ Lỗi tải xuống:",
    delete: "Xoá",
    confirm_delete: "Bạn có chắc chắn muốn xoá phiên bản PHP {{version}}? Hành động này sẽ xoá toàn bộ thư mục PHP core và cấu hình liên quan.",
    error_delete: "❌ Lỗi xoá:",
    settings_general: "Cấu hình cơ bản",
    settings_extensions: "Tiện ích mở rộng (Extensions)",
    settings_display_errors: "Hiển thị lỗi (display_errors)",
    settings_error_reporting: "Mức độ báo lỗi (error_reporting)",
    settings_memory_limit: "Giới hạn bộ nhớ (memory_limit)",
    settings_post_max_size: "Dung lượng POST tối đa (post_max_size)",
    settings_upload_max_filesize: "Dung lượng upload tối đa (upload_max_filesize)",
    settings_max_execution_time: "Thời gian chạy tối đa (max_execution_time)",
    settings_timezone: "Múi giờ (date.timezone)",
    ext_search_placeholder: "Tìm kiếm extension...",
    ext_enable: "Bật",
    ext_disable: "Tắt",
  },
};

export default vi;
