// Fixed texts: shown the same in every interface language, exactly as they
// stand. Grouped by where they appear; a feature adds its own group.

export const FIXED = {
  console: {
    firstLine: "[SYSTEM] Khởi tạo Varnoke Server thành công...",
    loading: "Đang tải...",
    fallbackVersion: "1.0.0",
    startupError: (err: string) => `[ERROR] Lỗi khởi tạo: ${err}`,
    scanning: "[SYSTEM] Đang quét các tiến trình chạy ngầm...",
    detected: (id: string, pid: number) => {
      const label = id === "apache" ? "Apache" : id === "mysql" ? "MySQL" : "PostgreSQL";
      return `[INFO] Phát hiện ${label} đang chạy ngầm (PID: ${pid}). Đã đồng bộ UI.`;
    },
    sending: (running: boolean, name: string) => `[SYSTEM] Đang gửi lệnh ${running ? "Stop" : "Start"} cho ${name}...`,
    success: (answer: string) => `[SUCCESS] ${answer}`,
    noPhp: "[ERROR] Chưa chọn PHP version!",
    noMysql: "[ERROR] Chưa chọn MySQL version!",
    noPostgresql: "[ERROR] Chưa chọn PostgreSQL version!",
    portChanged: "[SYSTEM] Phát hiện Port thay đổi... Đang đồng bộ lại Vhosts...",
    vhostSyncFailed: (err: string) => `[WARNING] Lỗi đồng bộ Vhosts: ${err}`,
    apacheStarted: (answer: string) => `[SUCCESS] Apache đã chạy. ${answer}`,
    mysqlStarting: "[SYSTEM] Đang khởi chạy MySQL... Vui lòng đợi trong giây lát để Database sẵn sàng.",
    mysqlStarted: (answer: string) => `[SUCCESS] MySQL đã chạy. ${answer}`,
    postgresqlStarting: "[SYSTEM] Đang khởi chạy PostgreSQL... Vui lòng đợi trong giây lát để Database sẵn sàng.",
    postgresqlStarted: (answer: string) => `[SUCCESS] PostgreSQL đã chạy. ${answer}`,
    operationFailed: (name: string, err: string) => `[ERROR] Lỗi thao tác ${name}: ${err}`,
    phpChanging: (v: string) => `[CONFIG] Tiến hành đổi sang PHP ${v}...`,
    apacheReloading: "[SYSTEM] Đang khởi động lại Apache để nạp module mới...",
    apacheRestarted: (answer: string) => `[SUCCESS] Khởi động lại thành công. ${answer}`,
    apacheRestartFailed: (err: string) => `[ERROR] Restart Apache thất bại: ${err}`,
    phpSaved: (v: string) => `[INFO] Đã lưu cấu hình PHP ${v}. Sẽ áp dụng ở lần chạy tới.`,
  },
  frame: {
    productName: "Varnoke",
    toLight: "Chuyển sang Giao diện sáng",
    toDark: "Chuyển sang Giao diện tối",
    systemLogs: "SYSTEM LOGS",
    mysql: "MySQL",
    postgresql: "PostgreSQL",
  },
  dashboard: {
    download: "Download",
    downloading: "Downloading...",
    start: "Start",
    stop: "Stop",
    remote: "Remote",
    noVersion: "No version",
    postgresqlDownloaded: "Downloaded PostgreSQL successfully",
  },
  settings: {
    on: "ON",
    off: "OFF",
    noMysql: "Chưa có phiên bản MySQL nào được cài đặt.",
    configPlaceholder: "# MySQL Configuration",
    configReadError: (err: string) => `// Lỗi đọc cấu hình: ${err}`,
    error: (err: string) => `Lỗi: ${err}`,
    remoteTitle: "Điều khiển từ xa (Web Remote Control)",
    remoteDesc:
      "Bật tính năng này để cho phép kết nối và điều khiển thiết bị của bạn từ xa thông qua giao diện Web Dashboard (yêu cầu khởi động lại ứng dụng nếu gặp lỗi kết nối).",
    current: "CURRENT",
  },
} as const;
