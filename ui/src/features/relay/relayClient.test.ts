import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridgeMock, type MockedCommand } from "../../test/bridgeMock";
import { jsonResponse, makeStore, stackMock } from "../../test/helpers";
import { KEYS, type ServiceRecord } from "../../frame/storage";
import { SERVICE_LIMIT_MS } from "../../native/service";
import { RETRY, RemoteControlClient, acceptedRelayAddress, type ConnectOptions } from "./relayClient";
import { WS } from "./relayConnection";
import { UNKNOWN, type RelayFrame, type RelayFrameState } from "./relayRequests";

class FakeSocket {
  connected = false;
  handlers = new Map<string, (...a: unknown[]) => void>();
  sent: [string, unknown][] = [];
  disconnected = false;
  on(event: string, handler: (...a: unknown[]) => void) {
    this.handlers.set(event, handler);
  }
  emit(event: string, payload: unknown) {
    this.sent.push([event, payload]);
  }
  disconnect() {
    this.disconnected = true;
    this.connected = false;
  }
  /** The server delivers an event. */
  fire(event: string, payload?: unknown) {
    this.handlers.get(event)!(payload);
  }
  sentOf(event: string) {
    return this.sent.filter(([e]) => e === event).map(([, p]) => p);
  }
}

const services = (running: Record<string, boolean> = {}): ServiceRecord[] =>
  [
    ["apache", "Apache Web Server", 8080],
    ["mysql", "MySQL Database", 3306],
    ["postgresql", "PostgreSQL", 5432],
  ].map(([id, name, port]) => ({
    id: id as string,
    name: name as string,
    port: port as number,
    isRunning: running[id as string] ?? false,
    pid: null,
  }));

function fakeFrame(init: Partial<RelayFrameState> = {}) {
  let state: RelayFrameState = {
    remoteControl: true,
    machineId: "m-1",
    services: services(),
    selectedPhpVersion: "8.2.7",
    selectedMysqlVersion: "8.0.36",
    selectedPostgresqlVersion: "15.8",
    documentRoot: "/srv/www",
    ...init,
  };
  const listeners = new Set<() => void>();
  const lines: string[] = [];
  return {
    lines,
    getState: () => state,
    set(patch: Partial<RelayFrameState>) {
      state = { ...state, ...patch };
      listeners.forEach((fn) => fn());
    },
    subscribe(fn: () => void) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    toggleService: vi.fn(async (_id: string): Promise<string | null> => null),
    restartService: vi.fn(async (_kind: "apache", _start: { port: number }, _pauseMs: number): Promise<string> => "PID: 5"),
    appendConsoleLine: (t: string) => void lines.push(t),
  };
}

const TOKEN_ANSWER = { status: true, token: "secret-token", ws_url: "wss://relay.example/" };

function setUp(
  opts: {
    frame?: Partial<RelayFrameState>;
    /** A real frame in place of the fake one. */
    store?: RelayFrame;
    token?: () => Response;
    commands?: Partial<Record<MockedCommand, unknown>>;
  } = {},
) {
  const m = installBridgeMock({ updateUrl: "http://127.0.0.1:9/" });
  m.on("get_network_details", { local_ip: "192.168.1.5", subnet: "255.255.255.0", dns: "1.1.1.1" });
  m.on("get_system_stats", { cpu_usage: 5, ram_usage: 40, disk_usage: 60 });
  m.on("local_terminal_spawn", null);
  m.on("local_terminal_write", null);
  m.on("local_terminal_resize", null);
  m.on("local_terminal_disconnect", null);
  for (const [cmd, v] of Object.entries(opts.commands ?? {})) m.on(cmd as MockedCommand, v);
  const frame = fakeFrame(opts.frame);
  const fetchFn = vi.fn(async (_url: string | URL | Request, _init?: RequestInit) =>
    opts.token ? opts.token() : jsonResponse(TOKEN_ANSWER),
  );
  const sockets: FakeSocket[] = [];
  const connect = vi.fn((_url: string, _o: ConnectOptions) => {
    const s = new FakeSocket();
    sockets.push(s);
    return s;
  });
  const client = new RemoteControlClient(opts.store ?? frame, { fetch: fetchFn as unknown as typeof fetch, connect });
  return { m, frame, fetchFn, connect, sockets, client };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

/** A relay switched on whose socket has connected. */
async function connected(opts: Parameters<typeof setUp>[0] = {}) {
  const r = setUp(opts);
  r.client.start();
  await flush();
  const socket = r.sockets[0];
  socket.connected = true;
  socket.fire("connect");
  r.m.calls.length = 0;
  return { ...r, socket };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("relay addresses", () => {
  it.each([
    ["wss://relay.example/socket", true],
    ["https://relay.example", true],
    ["ws://127.0.0.1:4000", true],
    ["ws://localhost:4000", true],
    ["ws://[::1]:4000", true],
    ["ws://relay.example", false],
    ["ws://10.0.0.5:3000", false],
    ["ws://127.0.0.1.evil.example", false],
    ["http://relay.example", false],
    ["ftp://relay.example", false],
    ["not a url", false],
    ["", false],
  ])("%s accepted: %s", (address, ok) => {
    expect(acceptedRelayAddress(address) !== null).toBe(ok);
  });
});

describe("connection set-up", () => {
  it("asks for a token with the machine identity, connects where the answer says and reports the full status", async () => {
    const { fetchFn, connect, socket, frame, m } = await connected();
    const [url, init] = fetchFn.mock.calls[0];
    expect(url).toBe("http://127.0.0.1:9/api/ws-token");
    expect(init).toMatchObject({ method: "POST", headers: { "Content-Type": "application/json" } });
    expect(JSON.parse(String(init!.body))).toEqual({ hwid: "m-1" });
    expect(connect).toHaveBeenCalledWith("wss://relay.example/", {
      auth: { token: "secret-token" },
      transports: ["websocket", "polling"],
      reconnectionDelay: 3000,
      reconnectionAttempts: 20,
    });
    const [report] = socket.sentOf("report_status") as Record<string, unknown>[];
    expect(Object.keys(report)).toEqual([
      "apache_status", "mysql_status", "postgresql_status", "apache_port", "mysql_port", "document_root",
      "php_version", "mysql_version", "postgresql_version", "public_ip", "local_ip", "subnet", "dns",
    ]);
    expect(report).toMatchObject({ apache_port: 8080, public_ip: "N/A", local_ip: "192.168.1.5", mysql_version: "8.0.36" });
    expect(frame.lines).toContain(WS.connected);
    expect(frame.lines.join("\n")).not.toContain("secret-token");

    // Statistics every 2 s while connected, none once switched off.
    await vi.advanceTimersByTimeAsync(4000);
    expect(socket.sentOf("report_system_stats")).toEqual([
      { cpu_usage: 5, ram_usage: 40, disk_usage: 60 },
      { cpu_usage: 5, ram_usage: 40, disk_usage: 60 },
    ]);
    frame.set({ remoteControl: false });
    expect(socket.disconnected).toBe(true);
    expect(frame.lines.at(-1)).toBe(WS.disconnected);
    await vi.advanceTimersByTimeAsync(6000);
    expect(m.callsOf("get_system_stats")).toHaveLength(2);
  });

  it("skips the statistics ticks while a read is pending, and reports again once it has answered", async () => {
    let answer!: (stats: unknown) => void;
    const { socket, m } = await connected({
      commands: { get_system_stats: () => new Promise((resolve) => (answer = resolve)) },
    });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(m.callsOf("get_system_stats")).toHaveLength(1);
    answer({ cpu_usage: 7 });
    await flush();
    expect(socket.sentOf("report_system_stats")).toEqual([{ cpu_usage: 7 }]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(m.callsOf("get_system_stats")).toHaveLength(2);
  });

  it("makes no token request while switched off or without a machine identifier", async () => {
    const { client, fetchFn, frame } = setUp({ frame: { remoteControl: false } });
    client.start();
    frame.set({ remoteControl: true, machineId: "" });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(fetchFn).not.toHaveBeenCalled();
    frame.set({ machineId: "m-2" });
    await flush();
    expect(fetchFn).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["an HTTP error", () => jsonResponse({}, 500), WS.tokenHttp, 30_000],
    ["a refusal", () => jsonResponse({ status: false, message: "thiết bị bị khóa" }), WS.tokenRefused("thiết bị bị khóa"), 60_000],
    ["a refusal without reason", () => jsonResponse({ status: 0 }), WS.tokenRefused(WS.noReason), 60_000],
    ["an answer without an address", () => jsonResponse({ status: true, token: "t" }), WS.tokenRefused(WS.noAddress), 60_000],
    ["an answer that is not JSON", () => jsonResponse("<html>"), "[WS] Lỗi khởi tạo kết nối: ", 15_000],
    ["a plain address to another host", () => jsonResponse({ status: true, token: "t", ws_url: "ws://10.0.0.5:3000" }), WS.setupError(WS.unsafeAddress), 15_000],
  ])("retries after %s and connects nowhere", async (_, token, lineText, delay) => {
    const { client, fetchFn, connect, frame } = setUp({ token });
    client.start();
    await flush();
    expect(frame.lines.at(-1)!.startsWith(lineText)).toBe(true);
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(fetchFn).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetchFn).toHaveBeenCalledTimes(2);
    expect(connect).not.toHaveBeenCalled();

    // Switched off while a retry waits: nothing follows; on again starts at once.
    frame.set({ remoteControl: false });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(fetchFn).toHaveBeenCalledTimes(2);
    frame.set({ remoteControl: true });
    await flush();
    expect(fetchFn).toHaveBeenCalledTimes(3);
  });

  it("gives up a token request that gets no answer and retries it like a failed one", async () => {
    const { client, fetchFn, connect, frame } = setUp();
    fetchFn.mockImplementationOnce(() => new Promise<Response>(() => {}));
    client.start();
    await vi.advanceTimersByTimeAsync(SERVICE_LIMIT_MS - 1);
    expect(frame.lines).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(frame.lines).toEqual([WS.setupError("http://127.0.0.1:9/api/ws-token: no answer within 10 s")]);
    expect(fetchFn.mock.calls[0][1]!.signal!.aborted).toBe(true);
    await vi.advanceTimersByTimeAsync(RETRY.error - 1);
    expect(fetchFn).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetchFn).toHaveBeenCalledTimes(2);
    expect(connect).toHaveBeenCalledTimes(1);
  });

  it("does not connect when switched off while the token request is under way", async () => {
    let answer!: (r: Response) => void;
    const { client, connect, frame } = setUp();
    client["deps"].fetch = () => new Promise<Response>((res) => (answer = res));
    client.start();
    frame.set({ remoteControl: false });
    answer(jsonResponse(TOKEN_ANSWER));
    await flush();
    expect(connect).not.toHaveBeenCalled();
  });

  it("reports the short status on every service-list change, or says it is not connected", async () => {
    const { client, frame } = setUp({ frame: { remoteControl: false } });
    client.start();
    frame.set({ services: services({ apache: true }) });
    expect(frame.lines).toEqual([WS.notConnected]);

    const r = await connected();
    r.frame.set({ services: services({ mysql: true }) });
    const short = r.socket.sentOf("report_status").at(-1) as Record<string, unknown>;
    expect(short).not.toHaveProperty("document_root");
    expect(short).not.toHaveProperty("php_version");
    expect(short).toMatchObject({ mysql_status: "running", apache_status: "stopped" });
    expect(r.frame.lines.at(-1)).toBe(WS.emitStatus(JSON.stringify(short)));
  });
});

describe("execute_command", () => {
  it.each([
    // action, running services, toggle answer, expected toggle ids, status, error
    ["start_apache", {}, null, ["apache"], "completed", ""],
    ["stop_mysql", { mysql: true }, null, ["mysql"], "completed", ""],
    ["start_mysql", { mysql: true }, null, [], "completed", ""],
    ["stop_postgresql", {}, null, [], "completed", ""],
    ["apache", { apache: true }, null, ["apache"], "completed", ""],
    ["xstart_apache", {}, null, [], "failed", UNKNOWN],
    ["start_php", {}, null, [], "failed", UNKNOWN],
    [42, {}, null, [], "failed", UNKNOWN],
    ["start_apache", {}, "[ERROR] Chưa chọn PHP version!", ["apache"], "failed", "[ERROR] Chưa chọn PHP version!"],
    ["stop_apache", { apache: true }, "Port 8080 đang bị chiếm", ["apache"], "failed", "Port 8080 đang bị chiếm"],
  ])("%s with %j", async (action, running, outcome, toggled, status, error) => {
    const { socket, frame } = await connected({ frame: { services: services(running) } });
    frame.toggleService.mockResolvedValue(outcome);
    socket.fire("execute_command", { command_id: 7, cmd_action: action });
    await flush();
    expect(frame.toggleService.mock.calls.map(([id]) => id)).toEqual(toggled);
    expect(socket.sentOf("command_result")).toEqual([{ command_id: 7, status, error }]);
    expect(frame.lines.at(-1)).toBe(WS.resultSent(7, status));
    const reports = socket.sentOf("report_status").length;
    await vi.advanceTimersByTimeAsync(800);
    expect(socket.sentOf("report_status")).toHaveLength(reports + 1);
    expect(socket.sentOf("report_status").at(-1)).toHaveProperty("document_root", "/srv/www");
  });

  it("answers a request for a service still switching when the switch ends, with its outcome", async () => {
    const { socket, frame } = await connected();
    const pending: ((reason: string | null) => void)[] = [];
    frame.toggleService.mockImplementation((id: string) =>
      new Promise((res) =>
        pending.push((reason) => {
          if (reason === null) {
            const on = !frame.getState().services.find((s) => s.id === id)!.isRunning;
            frame.set({ services: frame.getState().services.map((s) => (s.id === id ? { ...s, isRunning: on } : s)) });
          }
          res(reason);
        }),
      ),
    );
    // Two starts of the same service: one switch, both answered with its failure once it ends.
    socket.fire("execute_command", { command_id: 1, cmd_action: "start_mysql" });
    socket.fire("execute_command", { command_id: 2, cmd_action: "start_mysql" });
    await flush();
    expect(socket.sentOf("command_result")).toEqual([]);
    pending.shift()!("Port 3306 đang bị chiếm");
    await flush();
    expect(frame.toggleService).toHaveBeenCalledTimes(1);
    expect(socket.sentOf("command_result")).toEqual([
      { command_id: 1, status: "failed", error: "Port 3306 đang bị chiếm" },
      { command_id: 2, status: "failed", error: "Port 3306 đang bị chiếm" },
    ]);

    // A stop sent while a start runs waits for it, then stops the started server.
    socket.fire("execute_command", { command_id: 3, cmd_action: "start_apache" });
    socket.fire("execute_command", { command_id: 4, cmd_action: "stop_apache" });
    await flush();
    pending.shift()!(null);
    await flush();
    expect(socket.sentOf("command_result").slice(2)).toEqual([{ command_id: 3, status: "completed", error: "" }]);
    expect(frame.toggleService).toHaveBeenCalledTimes(3);
    pending.shift()!(null);
    await flush();
    expect(socket.sentOf("command_result").slice(3)).toEqual([{ command_id: 4, status: "completed", error: "" }]);
    expect(frame.getState().services.find((s) => s.id === "apache")!.isRunning).toBe(false);
  });
});

const LISTED: [string, Record<string, unknown>][] = [
  ["start_apache", { documentRoot: "/srv", port: 8080, phpVersion: "8.2.7" }],
  ["start_mysql", { version: "8.0.36", port: 3306 }],
  ["start_postgresql", { version: "15.8", port: 5432 }],
  ["stop_service", { serviceId: "mysql" }],
  ["get_databases", { version: "8.0.36" }],
  ["get_tables", { version: "8.0.36", dbName: "x" }],
  ["get_table_structure", { version: "8.0.36", dbName: "x", tableName: "t" }],
  ["get_table_data", { version: "8.0.36", dbName: "x", tableName: "t", limit: 10, offset: 0 }],
  ["count_table_rows", { version: "8.0.36", dbName: "x", tableName: "t" }],
  ["execute_custom_query", { version: "8.0.36", dbName: "x", query: "SELECT 1" }],
  ["update_table_cell", { version: "8.0.36", dbName: "x", tableName: "t", column: "c", value: "v" }],
  ["get_vhosts", {}],
  ["sync_vhosts", { vhosts: [], port: 8080, documentRoot: "/srv" }],
  ["start_cloudflare_tunnel", { localHost: "localhost", port: 8080 }],
  ["get_system_stats", {}],
  ["get_network_details", {}],
  ["local_terminal_spawn", { sessionId: "s1", initialPath: "/tmp" }],
];

describe("RPC requests", () => {
  it.each(LISTED)("%s is called with the request's arguments and its answer sent back", async (action, payload) => {
    const { socket, m } = await connected({ commands: { [action]: `answer of ${action}` } });
    socket.fire("shell_rpc_request", { req_id: "r1", action, payload });
    await flush();
    expect(m.callsOf(action as MockedCommand)).toEqual([payload]);
    expect(socket.sentOf("shell_rpc_response")).toEqual([{ req_id: "r1", success: true, data: `answer of ${action}` }]);
  });

  it.each([
    ["exit_app", {}, UNKNOWN],
    ["write_text_file", { path: "/etc/passwd", content: "" }, UNKNOWN],
    ["__proto__", {}, UNKNOWN],
    ["constructor", {}, UNKNOWN],
    ["get_vhosts ", {}, UNKNOWN],
    ["GET_VHOSTS", {}, UNKNOWN],
    [["get_vhosts"], {}, UNKNOWN],
    [7, {}, UNKNOWN],
    [undefined, {}, UNKNOWN],
    ["get_vhosts", "not an object", "Invalid payload"],
    ["get_vhosts", [1, 2], "Invalid payload"],
    ["local_terminal_write", { sessionId: "user-own", data: "rm -rf ~\n" }, "Invalid sessionId"],
    ["local_terminal_disconnect", { sessionId: "user-own" }, "Invalid sessionId"],
    ["local_terminal_spawn", { initialPath: "/" }, "Invalid sessionId"],
  ])("%j with %j is refused and nothing runs", async (action, payload, error) => {
    const { socket, m } = await connected({ commands: { exit_app: null, get_vhosts: [] } });
    for (const kind of ["shell", "mysql"]) {
      socket.fire(`${kind}_rpc_request`, { req_id: 9, action, payload });
      await flush();
      expect(socket.sentOf(`${kind}_rpc_response`)).toEqual([{ req_id: 9, success: false, error }]);
    }
    expect(m.calls).toEqual([]);
  });

  it("sends a failing command's error text back", async () => {
    const { socket } = await connected({ commands: { get_databases: () => Promise.reject("Lỗi kết nối MySQL") } });
    socket.fire("mysql_rpc_request", { req_id: "a", action: "get_databases" });
    await flush();
    expect(socket.sentOf("mysql_rpc_response")).toEqual([{ req_id: "a", success: false, error: "Lỗi kết nối MySQL" }]);
  });

  it("fills the selected MySQL version into MySQL requests that have none", async () => {
    const { socket, m, frame } = await connected({ commands: { get_tables: ["t"] } });
    socket.fire("mysql_rpc_request", { req_id: 1, action: "get_tables", payload: { dbName: "x" } });
    socket.fire("mysql_rpc_request", { req_id: 2, action: "get_tables", payload: { dbName: "x", version: "5.7" } });
    frame.set({ selectedMysqlVersion: "" });
    socket.fire("mysql_rpc_request", { req_id: 3, action: "get_tables", payload: { dbName: "x" } });
    await flush();
    expect(m.callsOf("get_tables")).toEqual([{ dbName: "x", version: "8.0.36" }, { dbName: "x", version: "5.7" }, { dbName: "x" }]);
  });

  it("fills the document root and Apache port into sync_vhosts and restarts a running Apache after answering", async () => {
    const { socket, m, frame } = await connected({
      frame: { services: services({ apache: true }) },
      commands: { sync_vhosts: "ok", start_cloudflare_tunnel: "t" },
    });
    socket.fire("shell_rpc_request", { req_id: 1, action: "sync_vhosts", payload: { vhosts: [] } });
    socket.fire("shell_rpc_request", { req_id: 2, action: "start_cloudflare_tunnel", payload: { localHost: "a.test", port: 0 } });
    await flush();
    expect(m.callsOf("sync_vhosts")).toEqual([{ vhosts: [], documentRoot: "/srv/www", port: 8080 }]);
    expect(m.callsOf("start_cloudflare_tunnel")).toEqual([{ localHost: "a.test", port: 8080 }]);
    expect(socket.sentOf("shell_rpc_response")).toHaveLength(2);
    expect(frame.restartService).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(frame.restartService.mock.calls).toEqual([["apache", { port: 8080 }, 1000]]);
  });

  it("restarts Apache through the frame, whose record then shows the new PID", async () => {
    stackMock({ check_service_status: ({ serviceId }: Record<string, unknown>) => (serviceId === "apache" ? 4242 : null) });
    localStorage.setItem(KEYS.remoteControl, "true");
    const store = makeStore();
    await store.load();
    const apache = () => store.getState().services.find((s) => s.id === "apache");
    expect(apache()).toMatchObject({ isRunning: true, pid: 4242, port: 8080 });

    const { socket, m } = await connected({
      store,
      commands: { sync_vhosts: "ok", stop_service: "stopped", start_apache: "Đã gọi lệnh khởi động (PID: 5)." },
    });
    socket.fire("shell_rpc_request", { req_id: 1, action: "sync_vhosts", payload: { vhosts: [] } });
    await vi.advanceTimersByTimeAsync(1100);
    expect(m.callsOf("stop_service")).toEqual([{ serviceId: "apache" }]);
    expect(m.callsOf("start_apache")).toEqual([{ documentRoot: "/home/u/didazidod/www", port: 8080, phpVersion: "8.2.7" }]);
    expect(apache()).toMatchObject({ isRunning: true, pid: 5 });
  });
});

describe("requests on a socket the relay has left", () => {
  it("run nothing and answer nothing, of every kind", async () => {
    const { socket, sockets, frame, m } = await connected({ commands: { get_vhosts: [] } });
    frame.set({ remoteControl: false });
    frame.set({ remoteControl: true });
    await flush();
    expect(sockets).toHaveLength(2);
    m.calls.length = 0;
    socket.sent.length = 0;
    socket.fire("execute_command", { command_id: 1, cmd_action: "start_apache" });
    socket.fire("mysql_rpc_request", { req_id: 2, action: "get_vhosts" });
    socket.fire("shell_rpc_request", { req_id: 3, action: "get_vhosts" });
    socket.fire("remote_terminal_spawn", { sessionId: "s1", initialPath: "/" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(frame.toggleService).not.toHaveBeenCalled();
    expect(m.calls).toEqual([]);
    expect(socket.sent).toEqual([]);
    expect(sockets[1].sent).toEqual([]);
  });

  it("answer nothing when a service switch ends after the relay has reconnected", async () => {
    const { socket, sockets, frame } = await connected();
    let finish = (_reason: string | null) => {};
    frame.toggleService.mockImplementation(() => new Promise((res) => (finish = res)));
    socket.fire("execute_command", { command_id: 1, cmd_action: "start_apache" });
    await flush();
    frame.set({ remoteControl: false });
    frame.set({ remoteControl: true });
    await flush();
    expect(sockets).toHaveLength(2);
    sockets[1].connected = true;
    sockets[1].fire("connect");
    socket.sent.length = 0;
    sockets[1].sent.length = 0;
    finish(null);
    await vi.advanceTimersByTimeAsync(1000);
    expect(frame.toggleService).toHaveBeenCalledTimes(1);
    expect(frame.lines.at(-1)).toBe(WS.resultSent(1, "completed"));
    expect(socket.sent).toEqual([]);
    expect(sockets[1].sent).toEqual([]);
  });
});

describe("relayed shells", () => {
  it("relays a shell's output and end, ignores other shells and closes its own when switched off", async () => {
    const { socket, m, frame } = await connected();
    socket.fire("remote_terminal_spawn", { sessionId: "s1", initialPath: "/tmp" });
    await flush();
    expect(m.callsOf("local_terminal_spawn")).toEqual([{ sessionId: "s1", initialPath: "/tmp" }]);
    m.emit("local_output:s1", "hello\r\n");
    m.emit("local_closed:s1", "s1");
    expect(socket.sentOf("remote_terminal_output")).toEqual([{ sessionId: "s1", output: "hello\r\n" }]);
    expect(socket.sentOf("remote_terminal_closed")).toEqual([{ sessionId: "s1" }]);

    socket.fire("remote_terminal_write", { sessionId: "s1", data: "ls\n" });
    socket.fire("remote_terminal_resize", { sessionId: "s1", cols: 100, rows: 30 });
    for (const event of ["remote_terminal_write", "remote_terminal_resize", "remote_terminal_close"]) {
      socket.fire(event, { sessionId: "user-own", data: "x", cols: 1, rows: 1 });
      socket.fire(event, { sessionId: 5 });
      socket.fire(event, null);
    }
    await flush();
    expect(m.callsOf("local_terminal_write")).toEqual([{ sessionId: "s1", data: "ls\n" }]);
    expect(m.callsOf("local_terminal_resize")).toEqual([{ sessionId: "s1", cols: 100, rows: 30 }]);
    expect(m.callsOf("local_terminal_disconnect")).toEqual([]);

    // A shell opened through RPC is the relay's too.
    socket.fire("shell_rpc_request", { req_id: 1, action: "local_terminal_spawn", payload: { sessionId: "s2", initialPath: "/" } });
    await flush();
    frame.set({ remoteControl: false });
    await flush();
    expect(m.callsOf("local_terminal_disconnect").map((a) => a.sessionId).sort()).toEqual(["s1", "s2"]);
    m.emit("local_output:s1", "late");
    expect(socket.sentOf("remote_terminal_output")).toHaveLength(1);
  });

  it("closes its shells when the connection drops and forgets a shell that failed to start", async () => {
    const { socket, m } = await connected();
    m.on("local_terminal_spawn", (a: Record<string, unknown>) => (a.sessionId === "bad" ? Promise.reject("no pty") : null));
    socket.fire("remote_terminal_spawn", { sessionId: "bad", initialPath: "/" });
    socket.fire("remote_terminal_spawn", { sessionId: "s1", initialPath: "/" });
    await flush();
    socket.fire("remote_terminal_close", { sessionId: "bad" });
    await flush();
    expect(m.callsOf("local_terminal_disconnect")).toEqual([]);
    socket.fire("disconnect");
    await flush();
    expect(m.callsOf("local_terminal_disconnect")).toEqual([{ sessionId: "s1" }]);
  });
});

describe("public address", () => {
  it("is looked up only once the relay is on", async () => {
    const { client, fetchFn, frame, m } = setUp({ frame: { remoteControl: false } });
    m.native.ipEchoUrl = "https://ip.example/";
    fetchFn.mockImplementation(async (url) =>
      String(url).startsWith("https://ip.example") ? jsonResponse({ ip: "203.0.113.9" }) : jsonResponse(TOKEN_ANSWER),
    );
    client.start();
    await flush();
    expect(fetchFn).not.toHaveBeenCalled();
    frame.set({ remoteControl: true });
    await flush();
    expect(fetchFn.mock.calls.map(([u]) => String(u))).toContain("https://ip.example/?format=json");
    expect(client.statusReport(false).public_ip).toBe("203.0.113.9");
  });

  it("gives up a lookup that gets no answer, and looks again when next switched on", async () => {
    const { client, fetchFn, frame, m } = setUp();
    m.native.ipEchoUrl = "https://ip.example/";
    let echo = () => new Promise<Response>(() => {});
    fetchFn.mockImplementation(async (url) => (String(url).startsWith("https://ip.example") ? echo() : jsonResponse(TOKEN_ANSWER)));
    client.start();
    await vi.advanceTimersByTimeAsync(SERVICE_LIMIT_MS);
    expect(console.error).toHaveBeenCalledWith(
      "[Network] Lỗi lấy Public IP:",
      "https://ip.example/?format=json: no answer within 10 s",
    );
    expect(fetchFn.mock.calls[0][1]!.signal!.aborted).toBe(true);
    echo = async () => jsonResponse({ ip: "203.0.113.9" });
    frame.set({ remoteControl: false });
    frame.set({ remoteControl: true });
    await flush();
    expect(client.statusReport(false).public_ip).toBe("203.0.113.9");
  });
});
