// The connection to the relay server as the relay's parts share it: the
// console lines they write about it, which socket is the relay's now, and the
// check every message from the server passes before it is read.

export const WS = {
  connected: "[WS] Đã kết nối WebSocket Server thành công.",
  connectError: (msg: string) => `[WS] Lỗi kết nối: ${msg}`,
  tokenHttp: "[WS] Không thể lấy Token, thử lại sau 30s...",
  tokenRefused: (msg: string) => `[WS] Lỗi Token: ${msg}`,
  setupError: (msg: string) => `[WS] Lỗi khởi tạo kết nối: ${msg}`,
  received: (action: unknown, id: unknown) => `[WS] Nhận lệnh: ${String(action)} (ID: ${String(id)})`,
  resultSent: (id: unknown, status: string) => `[WS] Đã gửi kết quả lệnh ${String(id)}: ${status}`,
  emitStatus: (json: string) => `[WS] Emit report_status: ${json}`,
  notConnected: "[WS] Không emit trạng thái vì chưa kết nối.",
  disconnected: "[WS] Đã ngắt kết nối WebSocket.",
  noReason: "(không có lý do)",
  noAddress: "không có địa chỉ relay",
  unsafeAddress: "địa chỉ relay không được chấp nhận (chỉ wss://)",
};

/** The relay's connection now; it changes whenever the relay reconnects or goes off. */
export interface RelayConnection {
  /** The relay's socket now, to compare by identity; null while there is none. */
  current(): object | null;
  /** Sends on the relay's socket now; nothing while there is none. */
  send(event: string, payload: unknown): void;
}

/** One connection, taken at a moment: open while it stays the relay's, and sending only then. */
export interface RelayOutlet {
  open(): boolean;
  send(event: string, payload: unknown): void;
}

/** The relay's connection of this moment: what is sent on it later is dropped once another has replaced it. */
export function outletNow(connection: RelayConnection): RelayOutlet {
  const socket = connection.current();
  const open = () => connection.current() === socket;
  return {
    open,
    send: (event, payload) => {
      if (open()) connection.send(event, payload);
    },
  };
}

/** What a server sends is read only when it is a plain object. */
export function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/** A field a server left out or sent empty. */
export function blank(v: unknown): boolean {
  return v === undefined || v === null || v === "";
}
