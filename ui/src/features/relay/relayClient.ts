// The remote-control relay of the main window: when the user has switched
// "Web Remote Control" on, it fetches a session token from the update
// service, keeps one socket.io connection to the relay server the service
// names, reports the local services and the host statistics, and hands the
// server's requests to the table in relayRequests.ts, which bounds what each
// may do.
//
// The token lives only in this object and is never written anywhere.
import { io } from "socket.io-client";
import { reportError } from "../../frame/reportError";
import type { ServiceRecord } from "../../frame/storage";
import { errorText, ipEchoUrl, updateUrl } from "../../native/bridge";
import { getNetworkDetails, getSystemStats } from "../../native/commands/host";
import { SERVICE_LIMIT_MS, withinLimit } from "../../native/service";
import type { NetworkDetails } from "../../native/types";
import { WS, blank, isPlainObject } from "./relayConnection";
import { RELAY_REQUESTS, ServiceSwitches, type RelayContext, type RelayFrame } from "./relayRequests";
import { RelayedShells } from "./relayShells";

export const RETRY = { http: 30_000, refused: 60_000, error: 15_000 };
export const STATS_EVERY = 2_000;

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
  /** Shells opened for the server. */
  private readonly shells = new RelayedShells();
  /** What the server's requests may reach. */
  private readonly requests: RelayContext;
  private lastServices: ServiceRecord[];
  private unsubscribe: (() => void) | null = null;

  constructor(
    private readonly frame: RelayFrame,
    deps: Partial<RelayDeps> = {},
  ) {
    this.deps = { ...defaultDeps, ...deps };
    this.lastServices = frame.getState().services;
    this.requests = {
      frame,
      connection: { current: () => this.socket, send: (event, payload) => this.send(event, payload) },
      shells: this.shells,
      switches: new ServiceSwitches(frame),
      statusReport: (full) => this.statusReport(full),
    };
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
    this.shells.closeAll();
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
    socket.on("disconnect", mine(() => this.shells.closeAll()));
    for (const [event, handle] of Object.entries(RELAY_REQUESTS)) {
      socket.on(event, mine((request: unknown) => handle(request, this.requests)));
    }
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
}
