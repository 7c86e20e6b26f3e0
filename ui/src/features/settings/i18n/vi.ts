import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Vietnamese texts of the settings screen; a key missing here shows its English text.
const vi: PartialOf<typeof en> = {
  settings: {
    title: "Cài đặt hệ thống",
    tab_settings: "Cài đặt",
    tab_about: "Giới thiệu",
    tab_release_notes: "Lịch sử cập nhật",
    mysql_section: "Cấu hình MySQL (my.conf)",
    mysql_desc: "Chỉnh sửa tệp cấu hình MySQL trực tiếp. Lưu ý: Cần khởi động lại MySQL để áp dụng thay đổi.",
    mysql_version_label: "Chọn phiên bản cấu hình:",
    btn_save_restart: "Lưu & Restart MySQL",
    mysql_save_success: "✅ Đã lưu cấu hình và khởi động lại MySQL thành công!",
    lang_section: "Ngôn ngữ giao diện",
    lang_desc: "Chọn ngôn ngữ hiển thị cho toàn bộ ứng dụng.",
    show_system_logs: "Hiển thị thanh System Log",
    show_system_logs_desc: "Bật hoặc tắt hoàn toàn thanh log hệ thống ở phía dưới màn hình.",
    release_notes_title: "Nhật ký phiên bản",
    loading_release_notes: "Đang tải lịch sử cập nhật...",
    no_release_notes: "Chưa có thông tin cập nhật cho phiên bản này.",
  },
  about: {
    version: "Phiên bản {{version}}",
    intro_title: "Giới thiệu ứng dụng",
    intro_desc: "<0>Varnoke</0> là giải pháp máy chủ Web cục bộ (Local Web Server) di động, hiệu suất cao được thiết kế riêng cho lập trình viên. Thay vì sử dụng các công cụ nặng nề, Varnoke mang đến trải nghiệm tinh gọn, giúp bạn khởi tạo môi trường Apache, MySQL và PHP chỉ trong nháy mắt.",
    features_title: "Hướng dẫn sử dụng nhanh",
    feat1_title: "1. Quản lý Dịch vụ (Services)",
    feat1_desc1: "Bật/Tắt Apache và MySQL bằng 1 click.",
    feat1_desc2: "Theo dõi trạng thái và cổng (Port) trực tiếp.",
    feat2_title: "2. Chuyển đổi PHP linh hoạt",
    feat2_desc1: "Chọn phiên bản PHP phù hợp với dự án.",
    feat2_desc2: "Hệ thống tự động cấu hình lại Module.",
    feat3_title: "3. Tên miền ảo (Virtual Hosts)",
    feat3_desc1: "Thêm tên miền ảo (vd: <0>myproject.test</0>).",
    feat3_desc2: "Tự động can thiệp file <0>hosts</0> và Apache cập nhật realtime.",
    feat5_title: "5. Quản lý SSH & FTP",
    feat5_desc1: "Lưu trữ cấu hình máy chủ, bảo mật tuyệt đối.",
    feat5_desc2: "Terminal SSH siêu tốc tích hợp sẵn, độ trễ 0ms.",
    feat4_title: "4. Chia sẻ Public (Tunnel)",
    feat4_desc1: "Phát sóng Localhost ra Internet an toàn thông qua Cloudflare.",
    feat4_desc2: "Cung cấp URL Public để chia sẻ cho đối tác/khách hàng.",
    privacy_title: "Bảo mật & Quyền riêng tư",
    privacy_badge1: "Chỉ lưu cục bộ",
    privacy_badge2: "Mã hoá thông tin",
    privacy_badge3: "Không thu thập dữ liệu",
    privacy_desc1: "Toàn bộ thông tin đăng nhập máy chủ của bạn (mật khẩu, khóa SSH) chỉ được lưu trữ cục bộ trên thiết bị. Varnoke không bao giờ truyền, đồng bộ hay ghi lại thứ thông tin lên bất kỳ máy chủ nào.",
    privacy_desc2: "Mật khẩu được mã hoá trước khi lưu vào bộ nhớ cục bộ. Chúng tôi cam kết không thu thập, bán hay khai thác thông tin cá nhân của bạn dưới bất kỳ hình thức nào.",
  },
};

export default vi;
