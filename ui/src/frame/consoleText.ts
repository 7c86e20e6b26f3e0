// The console's fixed lines (the same in every interface language).

export const FIRST_LINE = "[SYSTEM] Khởi tạo Varnoke Server thành công...";
export const LOADING = "Đang tải...";
export const FALLBACK_VERSION = "1.0.0";

export const line = {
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
};

/** The process id in a start command's answer: its first run of digits, or null. */
export function pidFromAnswer(answer: unknown): number | null {
  const m = /\d+/.exec(String(answer ?? ""));
  return m ? parseInt(m[0], 10) : null;
}

export type LineTone = "error" | "success" | "system" | "info" | "plain";

/** The colour of a console line: the first matching tag wins. */
export function lineTone(text: string): LineTone {
  if (text.includes("[ERROR]")) return "error";
  if (text.includes("[SUCCESS]")) return "success";
  if (text.includes("[SYSTEM]") || text.includes("[CONFIG]")) return "system";
  if (text.includes("[INFO]")) return "info";
  return "plain";
}

/** "[time of day] text", the time in the web view's locale form. */
export function stampLine(text: string, now: Date = new Date()): string {
  return `[${now.toLocaleTimeString()}] ${text}`;
}
