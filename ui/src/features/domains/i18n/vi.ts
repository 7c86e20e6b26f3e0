import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Vietnamese texts of the Domains screen; a key missing here shows its English text.
const vi: PartialOf<typeof en> = {
  vhosts: {
    title: "Quản lý Website (Domains)",
    description: "Hệ thống sẽ tự động cấu hình Virtual Hosts & file hosts (yêu cầu quyền Admin)",
    settings: "Cài đặt HTTPD",
    add_website: "Thêm Website",
    empty_list: "Chưa có website nào được cấu hình.",
    empty_desc: "Bấm 'Thêm Website' để bắt đầu.",
    table_status: "Trạng thái",
    table_domain: "Tên miền",
    table_php_version: "Phiên bản PHP",
    table_path: "Đường dẫn",
    table_actions: "Thao tác",
    open_browser: "Mở trình duyệt",
    default: "Mặc định",
    open_folder: "Mở thư mục",
    open_failed: "Không mở được {{target}}: {{error}}",
    open_terminal: "Mở trong Terminal",
    edit: "Sửa",
    delete: "Xóa",
    modal_edit_title: "Sửa cấu hình Website",
    modal_add_title: "Thêm Website mới",
    modal_domain: "Tên miền (Hostname)",
    modal_php_version: "Phiên bản PHP (Tùy chọn)",
    modal_php_default: "-- Dùng chung bản mặc định của Apache --",
    modal_path: "Đường dẫn mã nguồn (Path)",
    select_folder_title: "Chọn thư mục mã nguồn",
    btn_cancel: "Hủy",
    btn_save: "Lưu cấu hình",
    btn_saving: "Đang lưu...",
    btn_save_restart: "Lưu & Restart Apache",
    alert_fill_all: "Vui lòng nhập đầy đủ Hostname và Path!",
    confirm_delete:
      "Bạn có chắc chắn muốn xóa Website '{{hostname}}' không?\nHành động này sẽ xóa cấu hình nhưng không làm mất mã nguồn.",
    confirm_delete_title: "Xác nhận xóa Website",
    restarting_apache: "Đang khởi động lại Apache để áp dụng cấu hình mới...",
    restart_success: "✅ Đã lưu cấu hình và khởi động lại Apache thành công!",
    restart_error: "⚠️ Đã lưu cấu hình nhưng lỗi Restart Apache:",
    skipped_sites:
      "⚠️ Đã lưu, nhưng bỏ qua các website đã lưu từ trước có tên nay không còn hợp lệ: {{sites}}. Chúng vẫn ở trong danh sách nhưng không được ghi vào cấu hình Apache và file hosts, nên sẽ không mở được. Hãy sửa hoặc xoá chúng.",
  },
};

export default vi;
