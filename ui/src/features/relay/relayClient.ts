// The remote-control relay of the main window: when the user has switched
// "Web Remote Control" on, it fetches a session token from the update
// service, keeps one socket.io connection to the relay server the service
// names, reports the local services and the host statistics, and carries out
// the server's requests through the page's own commands.
//
// What it will do for the server is bounded: service start and stop through
// the frame, shells it opened itself, and the fixed relay list of commands.
// The token lives only in this object and is never written anywhere.
import { io } from "socket.io-client";
import { reportError } from "../../frame/reportError";
import { errorText, ipEchoUrl, updateUrl } from "../../native/bridge";
import { getNetworkDetails, getSystemStats } from "../../native/commands/host";
import { SERVICE_LIMIT_MS, withinLimit } from "../../native/service";
import { RELAYED_SHELL, RELAY_DEFAULTS, relayedCommand } from "./relayList";
import {
  localTerminalDisconnect,
  localTerminalResize,
  localTerminalSpawn,
  localTerminalWrite,
} from "../../native/commands/terminals";
import { on, terminalEvents } from "../../native/events";
import type { Unlisten } from "../../native/bridge";
import type { NetworkDetails } from "../../native/types";
import type { ServiceRecord } from "../../frame/storage";

export const UNKNOWN = "Unknown command or service not found";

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

export const RETRY = { http: 30_000, refused: 60_000, error: 15_000 };
export const STATS_EVERY = 2_000;
const REPORT_AFTER_COMMAND = 800;

/** What the relay reads from the frame, always at the moment of use. */
export interface RelayFrameState {
  remoteControl: boolean;
  machineId: string;
  services: ServiceRecord[];
  selectedPhpVersion: string;
  selectedMysqlVersion: string;
  selectedPostgresqlVersion: string;
  documentRoot: string;
}

export interface RelayFrame {
  getState(): RelayFrameState;
  subscribe(fn: () => void): () => void;
  /** Starts or stops a service; null when it succeeded, else the reason. */
  toggleService(id: string): Promise<string | null>;
  /**
   * Stops Apache, pauses `pauseMs` and starts it on `port` with the frame's
   * document root and PHP version; the service record follows. Answers the
   * start's answer; a failure throws.
   */
  restartService(kind: "apache", start: { port: number }, pauseMs: number): Promise<string>;
  appendConsoleLine(text: string): void;
}

/** The part of a socket.io client socket the relay uses. */
export interface RelaySocket {
  readonly connected: boolean;
  on(event: string, handler: (...args: any[]) => void): unknown;
  emit(event: string, payload: unknown): unknown;
  disconnect(): unknown;
}

export interface ConnectOptions {
  auth: { token: string };
  transports: string[];
  reconnectionDelay: number;
  reconnectionAttempts: number;
}

export interface RelayDeps {
  fetch: typeof fetch;
  connect: (url: string, opts: ConnectOptions) => RelaySocket;
}

const defaultDeps: RelayDeps = {
  fetch: (...a) => fetch(...a),
  connect: (url, opts) => io(url, opts),
};

const LOOPBACK = /^(localhost|127(\.\d{1,3}){3}|\[::1\])$/i;

/**
 * The relay server's address when it may be connected to: encrypted
 * (`wss://`, `https://`) anywhere, plain (`ws://`, `http://`) only to this
 * machine. Anything else is null.
 */
export function acceptedRelayAddress(address: string): string | null {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if (url.protocol === "wss:" || url.protocol === "https:") return url.href;
  if ((url.protocol === "ws:" || url.protocol === "http:") && LOOPBACK.test(url.hostname)) return url.href;
  return null;
}

function tokenStatusOk(status: unknown): boolean {
  return !(status === undefined || status === null || status === false || status === 0 || status === "");
}

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function blank(v: unknown): boolean {
  return v === undefined || v === null || v === "";
}

/** Relayed shell ids are texts; anything else names no shell. */
function sessionIdOf(payload: unknown): string | null {
  return isPlainObject(payload) && typeof payload.sessionId === "string" ? payload.sessionId : null;
}

export class RemoteControlClient {
  private readonly deps: RelayDeps;
  private socket: RelaySocket | null = null;
  /** Bumped on every end: a set-up of an older generation stops where it is. */
  private generation = 0;
  private active = false;
  private activeMachineId = "";
  private retry: ReturnType<typeof setTimeout> | null = null;
  private stats: ReturnType<typeof setInterval> | null = null;
  /** A statistics read is under way: the timer's ticks are skipped until it answers. */
  private statsPending = false;
  private publicAddress = "N/A";
  private network: Partial<NetworkDetails> = {};
  /** Shells opened for the server: session id → its event subscriptions (none for RPC-opened ones). */
  private shells = new Map<string, Unlisten[]>();
  /** The switches of services under way, by service id. */
  private toggling = new Map<string, { starting: boolean; outcome: Promise<string> }>();
  private lastServices: ServiceRecord[];
  private unsubscribe: (() => void) | null = null;

  constructor(
    private readonly frame: RelayFrame,
    deps: Partial<RelayDeps> = {},
  ) {
    this.deps = { ...defaultDeps, ...deps };
    this.lastServices = frame.getState().services;
  }

  /** Starts following the frame: the Settings switch and the service list. */
  start(): void {
    if (this.unsubscribe) return;
    getNetworkDetails().then(
      (d) => {
        this.network = isPlainObject(d) ? d : {};
      },
      (err) => reportError("[Network] Lỗi lấy Local Network:", errorText(err)),
    );
    this.unsubscribe = this.frame.subscribe(() => this.onFrameChange());
    this.follow();
  }

  /** The page goes away: everything of the relay ends. */
  stop(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.end();
  }

  private onFrameChange(): void {
    const { services } = this.frame.getState();
    if (services !== this.lastServices) {
      this.lastServices = services;
      this.reportShort();
    }
    this.follow();
  }

  /** Turns the relay on or off after the switch and the machine identifier. */
  private follow(): void {
    const { remoteControl, machineId } = this.frame.getState();
    const wanted = remoteControl && machineId !== "";
    if (this.active && (!wanted || machineId !== this.activeMachineId)) this.end();
    if (wanted && !this.active) this.begin(machineId);
  }

  private begin(machineId: string): void {
    this.active = true;
    this.activeMachineId = machineId;
    this.lookUpPublicAddress();
    this.stats = setInterval(() => this.sendStats(), STATS_EVERY);
    void this.setUp(this.generation);
  }

  private end(): void {
    if (!this.active) return;
    this.active = false;
    this.generation++;
    if (this.retry) clearTimeout(this.retry);
    this.retry = null;
    if (this.stats) clearInterval(this.stats);
    this.stats = null;
    if (this.socket) {
      const socket = this.socket;
      this.socket = null;
      socket.disconnect();
      this.frame.appendConsoleLine(WS.disconnected);
    }
    this.closeShells();
  }

  private lookUpPublicAddress(): void {
    const echo = ipEchoUrl();
    if (!echo || this.publicAddress !== "N/A") return;
    const generation = this.generation;
    const url = `${echo}${echo.includes("?") ? "&" : "?"}format=json`;
    // Bounded like the update service's answers; a lookup that failed is
    // tried again when the relay is next switched on.
    withinLimit(url, SERVICE_LIMIT_MS, async (signal): Promise<unknown> => (await this.deps.fetch(url, { signal })).json())
      .then((body) => {
        if (generation !== this.generation) return;
        const ip = isPlainObject(body) ? body.ip : undefined;
        if (typeof ip === "string" && ip) this.publicAddress = ip;
      })
      .catch((err) => reportError("[Network] Lỗi lấy Public IP:", errorText(err)));
  }

  private later(generation: number, ms: number): void {
    if (generation !== this.generation) return;
    this.retry = setTimeout(() => {
      this.retry = null;
      void this.setUp(generation);
    }, ms);
  }

  /**
   * Token request and connection; retried without limit while the relay
   * stays on. The token's answer must come within the update service's time
   * limit: a service that never answers counts as one that failed.
   */
  private async setUp(generation: number): Promise<void> {
    const current = () => generation === this.generation;
    try {
      const url = `${updateUrl()}/api/ws-token`;
      const reply = await withinLimit(url, SERVICE_LIMIT_MS, async (signal) => {
        const res = await this.deps.fetch(url, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ hwid: this.activeMachineId }),
          signal,
        });
        return res.ok ? { ok: true, answer: (await res.json()) as unknown } : { ok: false, answer: undefined };
      });
      if (!current()) return;
      if (!reply.ok) {
        this.frame.appendConsoleLine(WS.tokenHttp);
        return this.later(generation, RETRY.http);
      }
      const answer = reply.answer;
      const a = isPlainObject(answer) ? answer : {};
      if (!tokenStatusOk(a.status)) {
        this.frame.appendConsoleLine(WS.tokenRefused(typeof a.message === "string" && a.message ? a.message : WS.noReason));
        return this.later(generation, RETRY.refused);
      }
      // No address named: there is nowhere safe to go, so it counts as a refusal.
      if (blank(a.ws_url)) {
        this.frame.appendConsoleLine(WS.tokenRefused(WS.noAddress));
        return this.later(generation, RETRY.refused);
      }
      const address = typeof a.ws_url === "string" ? acceptedRelayAddress(a.ws_url) : null;
      if (!address) throw new Error(WS.unsafeAddress);
      this.open(address, typeof a.token === "string" ? a.token : String(a.token ?? ""));
    } catch (err) {
      if (!current()) return;
      this.frame.appendConsoleLine(WS.setupError(errorText(err)));
      this.later(generation, RETRY.error);
    }
  }

  private open(address: string, token: string): void {
    const socket = this.deps.connect(address, {
      auth: { token },
      transports: ["websocket", "polling"],
      reconnectionDelay: 3000,
      reconnectionAttempts: 20,
    });
    this.socket = socket;
    const mine = (fn: (...args: any[]) => unknown) => (...args: any[]) => {
      if (this.socket === socket) void fn(...args);
    };
    socket.on(
      "connect",
      mine(() => {
        this.frame.appendConsoleLine(WS.connected);
        this.send("report_status", this.statusReport(true));
      }),
    );
    socket.on(
      "connect_error",
      mine((err: unknown) => this.frame.appendConsoleLine(WS.connectError(errorText(err)))),
    );
    // A dropped connection takes the server's shells with it.
    socket.on("disconnect", mine(() => this.closeShells()));
    socket.on("execute_command", mine((req: unknown) => this.executeCommand(req)));
    socket.on("remote_terminal_spawn", mine((p: unknown) => this.spawnShell(p)));
    socket.on("remote_terminal_write", mine((p: unknown) => this.ownShell(p) && localTerminalWrite(p as never).catch(() => {})));
    socket.on("remote_terminal_resize", mine((p: unknown) => this.ownShell(p) && localTerminalResize(p as never).catch(() => {})));
    socket.on("remote_terminal_close", mine((p: unknown) => this.closeShell(p)));
    socket.on("mysql_rpc_request", mine((req: unknown) => this.rpc("mysql", req)));
    socket.on("shell_rpc_request", mine((req: unknown) => this.rpc("shell", req)));
  }

  private send(event: string, payload: unknown): void {
    this.socket?.emit(event, payload);
  }

  private connected(): boolean {
    return this.socket?.connected === true;
  }

  // --- reports ---------------------------------------------------------------

  statusReport(full: boolean): Record<string, unknown> {
    const s = this.frame.getState();
    const rec = (id: string) => s.services.find((r) => r.id === id);
    const status = (id: string) => (rec(id)?.isRunning ? "running" : "stopped");
    const port = (id: string, fallback: number) => rec(id)?.port || fallback;
    const text = (v: unknown) => (typeof v === "string" ? v : "");
    return {
      apache_status: status("apache"),
      mysql_status: status("mysql"),
      postgresql_status: status("postgresql"),
      apache_port: port("apache", 80),
      mysql_port: port("mysql", 3306),
      ...(full
        ? {
            document_root: s.documentRoot,
            php_version: s.selectedPhpVersion,
            mysql_version: s.selectedMysqlVersion,
            postgresql_version: s.selectedPostgresqlVersion,
          }
        : {}),
      public_ip: this.publicAddress,
      local_ip: text(this.network.local_ip),
      subnet: text(this.network.subnet),
      dns: text(this.network.dns),
    };
  }

  private reportShort(): void {
    if (!this.connected()) {
      this.frame.appendConsoleLine(WS.notConnected);
      return;
    }
    const report = this.statusReport(false);
    this.frame.appendConsoleLine(WS.emitStatus(JSON.stringify(report)));
    this.send("report_status", report);
  }

  private sendStats(): void {
    if (!this.connected() || this.statsPending) return;
    const socket = this.socket;
    this.statsPending = true;
    getSystemStats()
      .then(
        (stats) => {
          if (this.socket === socket) this.send("report_system_stats", stats);
        },
        (err) => reportError("[SystemStats]", errorText(err)),
      )
      .finally(() => (this.statsPending = false));
  }

  // --- requests --------------------------------------------------------------

  private async executeCommand(req: unknown): Promise<void> {
    const r = isPlainObject(req) ? req : {};
    const commandId = r.command_id;
    const action = r.cmd_action;
    this.frame.appendConsoleLine(WS.received(action, commandId));
    let error = "";
    if (typeof action !== "string") {
      error = UNKNOWN;
    } else {
      const id = action.replace("start_", "").replace("stop_", "");
      error = await this.switchService(id, action.startsWith("start_"));
    }
    const status = error ? "failed" : "completed";
    this.send("command_result", { command_id: commandId, status, error });
    const socket = this.socket;
    setTimeout(() => {
      if (this.socket === socket && socket) this.send("report_status", this.statusReport(true));
    }, REPORT_AFTER_COMMAND);
    this.frame.appendConsoleLine(WS.resultSent(commandId, status));
  }

  /**
   * Brings a service to the wanted state: "" once it is there, else the
   * reason it is not. A request for a service still being switched waits for
   * that switch and answers its outcome; one for the other way looks again
   * once it has ended.
   */
  private async switchService(id: string, starting: boolean): Promise<string> {
    for (;;) {
      const running = this.toggling.get(id);
      if (running) {
        const outcome = await running.outcome;
        if (running.starting === starting) return outcome;
        continue;
      }
      const record = this.frame.getState().services.find((s) => s.id === id);
      if (!record) return UNKNOWN;
      if (record.isRunning === starting) return "";
      const outcome = (async () => {
        try {
          return (await this.frame.toggleService(id)) ?? "";
        } catch (err) {
          return errorText(err);
        }
      })();
      this.toggling.set(id, { starting, outcome });
      try {
        return await outcome;
      } finally {
        if (this.toggling.get(id)?.outcome === outcome) this.toggling.delete(id);
      }
    }
  }

  private async rpc(kind: "mysql" | "shell", req: unknown): Promise<void> {
    const socket = this.socket;
    const r = isPlainObject(req) ? req : {};
    const answer = (body: Record<string, unknown>) => {
      if (this.socket === socket) this.send(`${kind}_rpc_response`, { req_id: r.req_id, ...body });
    };
    try {
      const data = await this.runRpc(kind, r);
      answer({ success: true, data: data ?? null });
    } catch (err) {
      answer({ success: false, error: errorText(err) });
    }
  }

  private async runRpc(kind: "mysql" | "shell", r: Record<string, unknown>): Promise<unknown> {
    const run = relayedCommand(r.action);
    if (!run) throw UNKNOWN;
    const action = r.action as string;
    if (r.payload !== undefined && r.payload !== null && !isPlainObject(r.payload)) throw "Invalid payload";
    const args: Record<string, unknown> = { ...((r.payload as Record<string, unknown> | undefined) ?? {}) };
    const s = this.frame.getState();
    const apache = s.services.find((x) => x.id === "apache");
    const apachePort = apache?.port || 80;
    if (kind === "mysql" && blank(args.version) && s.selectedMysqlVersion) args.version = s.selectedMysqlVersion;
    if (kind === "shell" && action === RELAY_DEFAULTS.syncVhosts && blank(args.documentRoot)) args.documentRoot = s.documentRoot;
    if (
      kind === "shell" &&
      (action === RELAY_DEFAULTS.syncVhosts || action === RELAY_DEFAULTS.tunnel) &&
      (blank(args.port) || args.port === 0)
    ) {
      args.port = apachePort;
    }
    const sessionId = sessionIdOf(args);
    if (action === RELAYED_SHELL.spawn) {
      if (sessionId === null || this.shells.has(sessionId)) throw "Invalid sessionId";
      const data = await run(args);
      // Opened after the relay went off: not the server's any more.
      if (this.socket) this.shells.set(sessionId, []);
      else void localTerminalDisconnect({ sessionId }).catch(() => {});
      return data;
    }
    if ((RELAYED_SHELL.others as readonly string[]).includes(action) && !this.ownShell(args)) {
      throw "Invalid sessionId";
    }
    const data = await run(args);
    if (action === RELAYED_SHELL.disconnect && sessionId !== null) this.dropShell(sessionId);
    if (action === RELAY_DEFAULTS.syncVhosts && apache?.isRunning) {
      void this.restartApache(apache.port);
    }
    return data;
  }

  /** Apache reads the new sites at its next start; the answer does not wait for it. */
  private async restartApache(port: number): Promise<void> {
    try {
      await new Promise((res) => setTimeout(res, 100));
      await this.frame.restartService("apache", { port }, 1000);
    } catch (err) {
      reportError(errorText(err));
    }
  }

  // --- relayed shells --------------------------------------------------------

  private ownShell(payload: unknown): boolean {
    const id = sessionIdOf(payload);
    return id !== null && this.shells.has(id);
  }

  private async spawnShell(payload: unknown): Promise<void> {
    const sessionId = sessionIdOf(payload);
    if (sessionId === null || this.shells.has(sessionId)) return;
    const socket = this.socket;
    const subs = [
      on(terminalEvents.localOutput(sessionId), (output) => {
        if (this.socket === socket) this.send("remote_terminal_output", { sessionId, output });
      }),
      on(terminalEvents.localClosed(sessionId), () => {
        if (this.socket === socket) this.send("remote_terminal_closed", { sessionId });
      }),
    ];
    this.shells.set(sessionId, subs);
    try {
      await localTerminalSpawn(payload as never);
      // Switched off or dropped while it started: it is not the server's any more.
      if (this.socket !== socket || !this.shells.has(sessionId)) {
        subs.forEach((off) => off());
        await localTerminalDisconnect({ sessionId });
      }
    } catch (err) {
      this.dropShell(sessionId);
      reportError("Lỗi khởi tạo PTY:", errorText(err));
    }
  }

  private async closeShell(payload: unknown): Promise<void> {
    if (!this.ownShell(payload)) return;
    const sessionId = sessionIdOf(payload)!;
    try {
      await localTerminalDisconnect({ sessionId });
    } catch {
      // Already gone.
    }
    this.dropShell(sessionId);
  }

  private dropShell(sessionId: string): void {
    this.shells.get(sessionId)?.forEach((off) => off());
    this.shells.delete(sessionId);
  }

  /** Ends every shell opened for the server. */
  private closeShells(): void {
    for (const sessionId of [...this.shells.keys()]) {
      this.dropShell(sessionId);
      localTerminalDisconnect({ sessionId }).catch(() => {});
    }
  }
}
