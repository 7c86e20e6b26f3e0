import { describe, expect, it, vi } from "vitest";
import { KEYS } from "./storage";
import type { MockedCommand } from "../test/bridgeMock";
import { consoleTexts, jsonResponse, makeStore, noSleep, stackMock } from "../test/helpers";
import { FrameStore } from "./store";

const catalogue = {
  mysql: { linux: { "8.0.36": "http://u/m8.zip", "5.7.44": "http://u/m5.zip" }, windows: { "9.0": "http://u/w.zip" } },
  postgresql: { linux: { "16.2": "http://u/p16.zip" } },
};

describe("start-up sequence", () => {
  it("fills the frame, stores what it must and adopts running services", async () => {
    const m = stackMock({
      check_service_status: ({ serviceId }: Record<string, unknown>) => (serviceId === "mysql" ? 77 : null),
    });
    const fetchFn = vi.fn(async () => jsonResponse(catalogue));
    const store = makeStore(fetchFn);
    await store.load();
    const s = store.getState();

    expect(s.documentRoot).toBe("/home/u/didazidod/www");
    expect(localStorage.getItem(KEYS.docRoot)).toBe("/home/u/didazidod/www");
    expect([s.selectedPhpVersion, s.selectedMysqlVersion, s.selectedPostgresqlVersion]).toEqual(["8.2.7", "10.11.6", "15.8"]);
    expect(localStorage.getItem(KEYS.phpVer)).toBe("8.2.7");
    expect(s.machineId).toBe("machine-1");
    expect(s.platformKey).toBe("linux");
    expect(s.mysqlAssets).toEqual(catalogue.mysql.linux);
    expect(fetchFn).toHaveBeenCalledWith("http://127.0.0.1:9/api/get-assets", expect.anything());
    expect(m.callsOf("get_platform_key")).toHaveLength(1);
    expect(m.callsOf("check_service_status").map((a) => a.serviceId)).toEqual(["apache", "mysql", "postgresql"]);
    expect(consoleTexts(store)).toEqual([
      "[SYSTEM] Khởi tạo Varnoke Server thành công...",
      "[SYSTEM] Đang quét các tiến trình chạy ngầm...",
      "[INFO] Phát hiện MySQL đang chạy ngầm (PID: 77). Đã đồng bộ UI.",
    ]);
    expect(s.services.map((r) => [r.id, r.isRunning, r.pid])).toEqual([
      ["apache", false, null],
      ["mysql", true, 77],
      ["postgresql", false, null],
    ]);
    expect(s.appVersion).toBe("0.2.5");
    expect(s.starting).toBe(false);
  });

  it("keeps a stored document root and selection that is installed", async () => {
    const m = stackMock({ get_php_versions: ["7.4.33", "8.2.7"] });
    localStorage.setItem(KEYS.docRoot, "/srv/www");
    localStorage.setItem(KEYS.phpVer, "8.2.7");
    const store = makeStore();
    await store.load();
    expect(m.callsOf("init_document_root")).toHaveLength(0);
    expect(store.getState().documentRoot).toBe("/srv/www");
    expect(store.getState().selectedPhpVersion).toBe("8.2.7");
  });

  it("selects the catalogue's first version when none is installed or selected", async () => {
    stackMock({ get_mysql_versions: [], get_postgresql_versions: [] });
    const store = makeStore(async () => jsonResponse(catalogue));
    await store.load();
    expect(store.getState().selectedMysqlVersion).toBe("8.0.36");
    expect(store.getState().selectedPostgresqlVersion).toBe("16.2");
  });

  it("selects the first version in the order of the answer, integer-like names too", async () => {
    stackMock({ get_mysql_versions: [], get_postgresql_versions: [] });
    const text = '{"postgresql": {"linux": {"17": "http://u/p17.zip", "16": "http://u/p16.zip"}},' +
      ' "mysql": {"windows": {"1": "w"}, "linux": {"11.4": "http://u/m11.zip", "10": "http://u/m10.zip"}}}';
    const store = makeStore(async () => jsonResponse(text));
    await store.load();
    expect(store.getState().selectedPostgresqlVersion).toBe("17");
    expect(store.getState().selectedMysqlVersion).toBe("11.4");
    expect(store.getState().postgresqlAssets).toEqual({ "16": "http://u/p16.zip", "17": "http://u/p17.zip" });
  });

  it("an update service that never answers holds neither the skeleton nor the adoption; a late catalogue still lands", async () => {
    stackMock({
      get_postgresql_versions: [],
      check_service_status: ({ serviceId }: Record<string, unknown>) => (serviceId === "apache" ? 31 : null),
    });
    let answer: (r: Response) => void = () => {};
    const store = new FrameStore({
      sleep: noSleep,
      prefersDark: false,
      catalogueWaitMs: 30,
      fetch: () => new Promise<Response>((r) => (answer = r)),
    });
    await store.load();
    expect(store.getState().starting).toBe(false);
    expect(store.getState().services[0]).toMatchObject({ id: "apache", isRunning: true, pid: 31 });
    answer(jsonResponse(catalogue));
    await vi.waitFor(() => expect(store.getState().selectedPostgresqlVersion).toBe("16.2"));
  });

  it("ends the chain at a rejected command with the error line, keeping what came before", async () => {
    const m = stackMock();
    m.handlers.delete("get_mysql_versions");
    const store = makeStore();
    await store.load();
    expect(consoleTexts(store).slice(1)).toEqual(["[ERROR] Lỗi khởi tạo: not implemented yet: get_mysql_versions"]);
    expect(store.getState().selectedPhpVersion).toBe("8.2.7");
    expect(m.callsOf("check_service_status")).toHaveLength(0);
    expect(store.getState().starting).toBe(false);
  });

  it("goes on without machine id, update service or version answer", async () => {
    const m = stackMock();
    m.handlers.delete("get_machine_id");
    m.handlers.delete("plugin:app|version");
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const store = makeStore(async () => {
      throw new TypeError("Failed to fetch");
    });
    await store.load();
    const s = store.getState();
    expect(s.machineId).toBe("");
    expect(s.platformKey).toBe("");
    expect(s.mysqlAssets).toEqual({});
    expect(s.appVersion).toBe("1.0.0");
    expect(consoleTexts(store)).toContain("[SYSTEM] Đang quét các tiến trình chạy ngầm...");
    expect(err).toHaveBeenCalled();
  });

  it.each([
    ["an unsuccessful answer", async () => jsonResponse(catalogue, 500)],
    ["an unreadable answer", async () => jsonResponse("<html>", 200)],
  ])("ignores %s from the update service", async (_, fetchFn) => {
    stackMock();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const store = makeStore(fetchFn);
    await store.load();
    expect(store.getState().mysqlAssets).toEqual({});
    expect(store.getState().platformKey).toBe("");
  });
});

describe("recheckServices", () => {
  it("shows each server as it is now; one whose question fails keeps its record", async () => {
    const m = stackMock({ check_service_status: 5 });
    const store = makeStore();
    await store.load();
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    m.on("check_service_status", ({ serviceId }: Record<string, unknown>) => {
      if (serviceId === "mysql") throw "no answer";
      return serviceId === "postgresql" ? 9 : null;
    });
    await store.recheckServices();
    expect(store.getState().services.map((r) => [r.id, r.isRunning, r.pid])).toEqual([
      ["apache", false, null],
      ["mysql", true, 5],
      ["postgresql", true, 9],
    ]);
    expect(err).toHaveBeenCalledWith("no answer");
    err.mockRestore();
  });
});

describe("Apache's default port", () => {
  it.each([
    ["linux", null, 8080],
    ["windows", null, 80],
    ["linux", "{broken", 8080],
    ["linux", JSON.stringify([{ id: "apache", name: "Apache Web Server", port: 80 }]), 80],
    ["linux", JSON.stringify([{ id: "mysql", name: "MySQL Database", port: 3306 }]), 8080],
  ])("platform %s with stored list %s gives %s", async (key, stored, port) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    stackMock({ get_platform_key: key });
    if (stored !== null) localStorage.setItem(KEYS.services, stored);
    const store = makeStore();
    await store.load();
    expect(store.getState().services.find((s) => s.id === "apache")?.port).toBe(port);
    expect(JSON.parse(localStorage.getItem(KEYS.services)!).find((s: { id: string }) => s.id === "apache").port).toBe(port);
  });
});

async function loaded(overrides: Record<string, unknown> = {}) {
  const m = stackMock(overrides);
  const store = makeStore();
  await store.load();
  m.calls.length = 0;
  const before = store.getState().consoleLines.length;
  return { m, store, newLines: () => consoleTexts(store).slice(before) };
}

describe("toggleService", () => {
  it("re-synchronises virtual hosts before the first Apache start and not again on the same port", async () => {
    const vhosts = [{ id: "1", name: "a", hostname: "a.test", path: "/srv/a", port: 8080, active: true }];
    const { m, store, newLines } = await loaded({ get_vhosts: vhosts });
    await store.toggleService("apache");
    expect(m.calls.map((c) => c.cmd)).toEqual(["get_vhosts", "sync_vhosts", "start_apache"]);
    expect(m.callsOf("sync_vhosts")[0]).toEqual({ vhosts, port: 8080, documentRoot: "/home/u/didazidod/www" });
    expect(m.callsOf("start_apache")[0]).toEqual({ documentRoot: "/home/u/didazidod/www", port: 8080, phpVersion: "8.2.7" });
    expect(localStorage.getItem(KEYS.lastVhostPort)).toBe("8080");
    expect(newLines()).toEqual([
      "[SYSTEM] Đang gửi lệnh Start cho Apache Web Server...",
      "[SYSTEM] Phát hiện Port thay đổi... Đang đồng bộ lại Vhosts...",
      "[SUCCESS] Apache đã chạy. Đã gọi lệnh khởi động (PID: 4242). Vui lòng check log nếu không lên xanh.",
    ]);
    const apache = store.getState().services[0];
    expect([apache.isRunning, apache.pid]).toEqual([true, 4242]);
    expect(store.getState().busy).toBeNull();

    await store.toggleService("apache");
    expect(store.getState().services[0]).toMatchObject({ isRunning: false, pid: null });
    m.calls.length = 0;
    await store.toggleService("apache");
    expect(m.calls.map((c) => c.cmd)).toEqual(["start_apache"]);
  });

  it("re-synchronises after a port change", async () => {
    const { m, store } = await loaded();
    localStorage.setItem(KEYS.lastVhostPort, "8080");
    store.setServices(store.getState().services.map((s) => (s.id === "apache" ? { ...s, port: 8081 } : s)));
    await store.toggleService("apache");
    expect(m.callsOf("sync_vhosts")[0].port).toBe(8081);
    expect(localStorage.getItem(KEYS.lastVhostPort)).toBe("8081");
  });

  it("warns and still starts when the re-synchronisation fails, trying again next time", async () => {
    const { m, store, newLines } = await loaded();
    m.handlers.delete("sync_vhosts");
    await store.toggleService("apache");
    expect(newLines()).toContain("[WARNING] Lỗi đồng bộ Vhosts: not implemented yet: sync_vhosts");
    expect(m.callsOf("start_apache")).toHaveLength(1);
    expect(localStorage.getItem(KEYS.lastVhostPort)).toBeNull();
  });

  it.each([
    ["apache", "get_php_versions", "[ERROR] Chưa chọn PHP version!"],
    ["mysql", "get_mysql_versions", "[ERROR] Chưa chọn MySQL version!"],
    ["postgresql", "get_postgresql_versions", "[ERROR] Chưa chọn PostgreSQL version!"],
  ])("refuses to start %s with no version selected and sends nothing", async (id, listCmd, text) => {
    const { m, store, newLines } = await loaded({ [listCmd]: [] });
    expect(await store.toggleService(id)).toBe(text);
    expect(m.calls).toEqual([]);
    expect(newLines()[1]).toBe(text);
    expect(store.getState().services.find((s) => s.id === id)?.isRunning).toBe(false);
  });

  it.each([
    ["mysql", "start_mysql", "[SYSTEM] Đang khởi chạy MySQL... Vui lòng đợi trong giây lát để Database sẵn sàng.", "[SUCCESS] MySQL đã chạy. PID: 77", { version: "10.11.6", port: 3306 }, 77],
    ["postgresql", "start_postgresql", "[SYSTEM] Đang khởi chạy PostgreSQL... Vui lòng đợi trong giây lát để Database sẵn sàng.", "[SUCCESS] PostgreSQL đã chạy. PID: 88", { version: "15.8", port: 5432 }, 88],
  ])("starts %s with the selected version and port", async (id, cmd, startingLine, doneLine, args, pid) => {
    const { m, store, newLines } = await loaded();
    await store.toggleService(id);
    expect(m.callsOf(cmd as MockedCommand)).toEqual([args]);
    expect(newLines().slice(1)).toEqual([startingLine, doneLine]);
    expect(store.getState().services.find((s) => s.id === id)).toMatchObject({ isRunning: true, pid });
  });

  it("marks a start whose answer has no digit running without a PID", async () => {
    const { store } = await loaded({ start_mysql: "đã chạy" });
    await store.toggleService("mysql");
    expect(store.getState().services.find((s) => s.id === "mysql")).toMatchObject({ isRunning: true, pid: null });
  });

  it("writes a rejected start or stop and keeps the record as it was", async () => {
    const { m, store, newLines } = await loaded({ start_apache: () => Promise.reject("Port 8080 đang bị chiếm") });
    expect(await store.toggleService("apache")).toBe("Port 8080 đang bị chiếm");
    expect(newLines().at(-1)).toBe("[ERROR] Lỗi thao tác Apache Web Server: Port 8080 đang bị chiếm");
    expect(store.getState().services[0].isRunning).toBe(false);
    m.on("start_apache", "PID: 1");
    expect(await store.toggleService("apache")).toBeNull();
    m.handlers.delete("stop_service");
    expect(await store.toggleService("apache")).toBe("not implemented yet: stop_service");
    expect(newLines().at(-1)).toBe("[ERROR] Lỗi thao tác Apache Web Server: not implemented yet: stop_service");
    expect(store.getState().services[0]).toMatchObject({ isRunning: true, pid: 1 });
    expect(store.getState().busy).toBeNull();
  });

  it("sends a negative or oversized typed port and reports the native rejection", async () => {
    const { m, store, newLines } = await loaded();
    m.on("start_mysql", ({ port }: Record<string, unknown>) =>
      Number(port) < 0 || Number(port) > 65535 ? Promise.reject(`invalid args \`port\` for command \`start_mysql\``) : "PID: 1",
    );
    store.setServices(store.getState().services.map((s) => (s.id === "mysql" ? { ...s, port: -5 } : s)));
    await store.toggleService("mysql");
    expect(newLines().at(-1)).toBe("[ERROR] Lỗi thao tác MySQL Database: invalid args `port` for command `start_mysql`");
  });

  it("does nothing for an unknown id, and only writes the sending line for a foreign stored record", async () => {
    localStorage.setItem(KEYS.services, JSON.stringify([{ id: "redis", name: "Redis", port: 6379 }]));
    const { m, store, newLines } = await loaded();
    await store.toggleService("nope");
    expect(newLines()).toEqual([]);
    await store.toggleService("redis");
    expect(newLines()).toEqual(["[SYSTEM] Đang gửi lệnh Start cho Redis..."]);
    expect(m.calls).toEqual([]);
  });

  it("shows the busy overlay while the command runs", async () => {
    let release: (v: string) => void = () => {};
    const { store } = await loaded({ start_mysql: () => new Promise<string>((r) => (release = r)) });
    const run = store.toggleService("mysql");
    await vi.waitFor(() => expect(store.getState().busy).toEqual({ id: "mysql", name: "MySQL Database", stopping: false }), { timeout: 10000 });
    release("PID: 5");
    await run;
    expect(store.getState().busy).toBeNull();
  });
});

describe("changePhpVersion", () => {
  it("only stores the choice while Apache is stopped", async () => {
    const { m, store, newLines } = await loaded();
    await store.changePhpVersion("7.4.33");
    expect(m.calls).toEqual([]);
    expect(localStorage.getItem(KEYS.phpVer)).toBe("7.4.33");
    expect(newLines()).toEqual([
      "[CONFIG] Tiến hành đổi sang PHP 7.4.33...",
      "[INFO] Đã lưu cấu hình PHP 7.4.33. Sẽ áp dụng ở lần chạy tới.",
    ]);
  });

  it("restarts a running Apache with the new version, without overlay or re-synchronisation", async () => {
    const { m, store, newLines } = await loaded();
    await store.toggleService("apache");
    m.calls.length = 0;
    m.on("start_apache", "PID: 999");
    const before = newLines().length;
    await store.changePhpVersion("7.4.33");
    expect(m.calls.map((c) => c.cmd)).toEqual(["stop_service", "start_apache"]);
    expect(m.callsOf("start_apache")[0]).toMatchObject({ phpVersion: "7.4.33", port: 8080 });
    expect(newLines().slice(before)).toEqual([
      "[CONFIG] Tiến hành đổi sang PHP 7.4.33...",
      "[SYSTEM] Đang khởi động lại Apache để nạp module mới...",
      "[SUCCESS] Khởi động lại thành công. PID: 999",
    ]);
    expect(store.getState().services[0]).toMatchObject({ isRunning: true, pid: 999 });
  });

  it("reports a failed restart and leaves the record as the last good step did", async () => {
    const { m, store, newLines } = await loaded();
    await store.toggleService("apache");
    m.on("start_apache", () => Promise.reject("httpd: lỗi cú pháp"));
    await store.changePhpVersion("7.4.33");
    expect(newLines().at(-1)).toBe("[ERROR] Restart Apache thất bại: httpd: lỗi cú pháp");
    expect(store.getState().services[0]).toMatchObject({ isRunning: false, pid: null });
    expect(store.getState().selectedPhpVersion).toBe("7.4.33");
  });
});

describe("restartService", () => {
  it.each([
    ["apache", { port: 8081 }, "start_apache", { documentRoot: "/home/u/didazidod/www", port: 8081, phpVersion: "8.2.7" }],
    ["mysql", { port: 13306 }, "start_mysql", { version: "10.11.6", port: 13306 }],
    ["postgresql", { port: 5433, version: "16.2" }, "start_postgresql", { version: "16.2", port: 5433 }],
  ] as const)("%s: stops, pauses, starts with the frame's values where none is given, and the record follows", async (kind, start, cmd, args) => {
    const { m, store } = await loaded({ start_apache: "PID: 31", start_mysql: "PID: 31", start_postgresql: "PID: 31" });
    const pauses: number[] = [];
    const answer = await store.restartService(kind, start, 700, async (ms) => void pauses.push(ms));
    expect(answer).toBe("PID: 31");
    expect(m.calls).toEqual([
      { cmd: "stop_service", args: { serviceId: kind } },
      { cmd, args },
    ]);
    expect(pauses).toEqual([700]);
    expect(store.getState().services.find((s) => s.id === kind)).toMatchObject({ isRunning: true, pid: 31, port: start.port });
  });
});

describe("theme and switches", () => {
  it("applies and stores the theme, and toggles it", () => {
    localStorage.setItem(KEYS.theme, "sepia");
    const store = makeStore();
    expect(store.getState().theme).toBe("light");
    expect(localStorage.getItem(KEYS.theme)).toBe("light");
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    store.toggleTheme();
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(localStorage.getItem(KEYS.theme)).toBe("dark");
  });

  it("writes the switches once at load and on every change", () => {
    localStorage.setItem(KEYS.showLogs, "garbage");
    const store = makeStore();
    expect(localStorage.getItem(KEYS.showLogs)).toBe("true");
    expect(localStorage.getItem(KEYS.remoteControl)).toBe("false");
    store.setEnableRemoteControl(true);
    store.setShowSystemLogs(false);
    expect([localStorage.getItem(KEYS.remoteControl), localStorage.getItem(KEYS.showLogs)]).toEqual(["true", "false"]);
  });
});
