import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import i18n from "../../i18n";
import AppShell from "../AppShell";
import { installBridgeMock, type BridgeMock } from "../../test/bridgeMock";
import { makeStore, stackMock } from "../../test/helpers";
import type { DownloadEvent } from "../../native/updater";
import { createUpdateRoutine, percentOf, type UpdateView } from "./updateRoutine";
import { realUpdateDeps } from "./useUpdateCheck";

const OFFER = { rid: 7, currentVersion: "0.2.5", version: "0.3.0", date: null, body: "Fixes", rawJson: {} };

/** The routine on the bridge mock, with its overlay states recorded. */
function routine(opts: { online?: boolean } = {}) {
  const views: Partial<UpdateView>[] = [];
  const afterFailure = vi.fn();
  const quiet = { log: vi.fn(), warn: vi.fn(), error: vi.fn() };
  const run = createUpdateRoutine({
    ...realUpdateDeps((patch) => views.push(patch), afterFailure),
    sleep: async () => {},
    online: () => opts.online ?? true,
    console: quiet,
  });
  const state = () => views.reduce<UpdateView>((v, p) => ({ ...v, ...p }), { isUpdating: false, updateMessage: "", updateProgress: 0 });
  return { run, views, state, afterFailure, quiet };
}

/** A download that sends `events` on the page's channel, then answers as `end` says. */
function download(m: BridgeMock, events: DownloadEvent[], end: () => unknown = () => null) {
  m.on("plugin:updater|download_and_install", (args: Record<string, unknown>) => {
    for (const e of events) m.emit(`updater://progress/${args.channel}`, e);
    return end();
  });
}

function withStack(m: BridgeMock) {
  return m
    .on("stop_service", "Đã dừng thành công service")
    .on("stop_cloudflare_tunnel", "Đã tắt Tunnel")
    .on("plugin:process|restart", null);
}

describe("the update routine", () => {
  afterEach(() => vi.useRealTimers());

  it("offers nothing when no newer version exists, and checks nothing while offline", async () => {
    const m = installBridgeMock().on("plugin:updater|check", null);
    await routine().run();
    await routine({ online: false }).run();
    expect(m.calls.map((c) => c.cmd)).toEqual(["plugin:updater|check"]);
  });

  it("asks with the offer's version and notes; No stops nothing", async () => {
    const m = withStack(installBridgeMock()).on("plugin:updater|check", OFFER).on("plugin:dialog|ask", false);
    const r = routine();
    await r.run();
    expect(m.callsOf("plugin:dialog|ask")).toEqual([
      {
        message: "🚀 A new version of Varnoke is available: v0.3.0\n\nRelease notes:\nFixes\n\nDo you want to update and restart now?",
        title: "System Update",
        kind: "info",
      },
    ]);
    expect(m.callsOf("stop_service")).toEqual([]);
    expect(r.views).toEqual([]);
    // Declined offers come again at the next trigger; notes may be missing.
    m.on("plugin:updater|check", { ...OFFER, body: null });
    await act(async () => void (await i18n.changeLanguage("vi")));
    await r.run();
    expect(m.callsOf("plugin:dialog|ask")[1]).toEqual({
      message: "🚀 Có phiên bản Varnoke mới: v0.3.0\n\nNội dung:\n\n\nBạn có muốn cập nhật và khởi động lại ứng dụng ngay không?",
      title: "Cập nhật hệ thống",
      kind: "info",
    });
  });

  it("Yes stops the servers and tunnels in order, shows the percentage and restarts", async () => {
    const m = withStack(installBridgeMock()).on("plugin:updater|check", OFFER).on("plugin:dialog|ask", true);
    m.on("stop_service", (a: Record<string, unknown>) => {
      if (a.serviceId === "mysql") throw "Không thể dừng tiến trình: busy";
      return "ok";
    });
    const r = routine();
    download(m, [
      { event: "Started", data: { contentLength: 1000 } },
      { event: "Progress", data: { chunkLength: 4 } },
      { event: "Progress", data: { chunkLength: 501 } },
      { event: "Progress", data: { chunkLength: 495 } },
      { event: "Finished" },
    ]);
    await r.run();
    expect(m.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["plugin:updater|check", {}],
      ["plugin:dialog|ask", expect.anything()],
      ["stop_service", { serviceId: "apache" }],
      ["stop_service", { serviceId: "mysql" }],
      ["stop_service", { serviceId: "postgresql" }],
      ["stop_cloudflare_tunnel", {}],
      ["plugin:updater|download_and_install", { rid: 7, channel: expect.stringMatching(/^update_/) }],
      ["plugin:process|restart", {}],
    ]);
    expect(r.quiet.warn).toHaveBeenCalledTimes(1);
    expect(r.views).toEqual([
      { isUpdating: true, updateMessage: "Stopping Apache & MySQL to release files..." },
      { updateMessage: "Connecting to server...", updateProgress: 0 },
      { updateMessage: "Downloading update..." },
      { updateProgress: 0, updateMessage: "Downloading: 0%" },
      { updateProgress: 51, updateMessage: "Downloading: 51%" },
      { updateProgress: 100, updateMessage: "Downloading: 100%" },
      { updateMessage: "Download complete! Installing (Please wait)...", updateProgress: 100 },
      { isUpdating: false },
    ]);
    expect(r.afterFailure).not.toHaveBeenCalled();
  });

  it("without a size the heading stays until the download completes", async () => {
    const m = withStack(installBridgeMock()).on("plugin:updater|check", OFFER).on("plugin:dialog|ask", true);
    const r = routine();
    download(m, [
      { event: "Started", data: { contentLength: null } },
      { event: "Progress", data: { chunkLength: 10 } },
      { event: "Finished" },
    ]);
    await r.run();
    expect(r.views.slice(2)).toEqual([
      { updateMessage: "Downloading update..." },
      { updateMessage: "Download complete! Installing (Please wait)...", updateProgress: 100 },
      { isUpdating: false },
    ]);
  });

  it("a failed download shows the shell's text, closes the overlay and re-reads the servers", async () => {
    const m = withStack(installBridgeMock()).on("plugin:updater|check", OFFER);
    m.on("plugin:dialog|ask", (a: Record<string, unknown>) => a.kind === "info");
    const r = routine();
    download(m, [{ event: "Finished" }], () => {
      throw "The signature verification failed";
    });
    await r.run();
    expect(m.callsOf("plugin:dialog|ask")[1]).toEqual({
      message: "Update process failed. Please check the console log.\nError details: The signature verification failed",
      title: "Update Error",
      kind: "error",
    });
    expect(m.callsOf("plugin:process|restart")).toEqual([]);
    expect(r.state().isUpdating).toBe(false);
    expect(r.afterFailure).toHaveBeenCalledTimes(1);
  });

  it("drops a trigger that arrives during a run", async () => {
    const m = withStack(installBridgeMock()).on("plugin:updater|check", OFFER);
    let answer: (yes: boolean) => void = () => {};
    m.on("plugin:dialog|ask", () => new Promise<boolean>((resolve) => (answer = resolve)));
    const r = routine();
    const first = r.run();
    await waitFor(() => expect(m.callsOf("plugin:dialog|ask")).toHaveLength(1));
    await r.run();
    answer(false);
    await first;
    expect(m.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(m.callsOf("plugin:dialog|ask")).toHaveLength(1);
  });

  it("a refused check (not the main window) ends with a console line only", async () => {
    const m = installBridgeMock({ label: "table_view_1" });
    m.on("plugin:updater|check", () => {
      throw "plugin:updater|check not allowed on window table_view_1";
    });
    const r = routine();
    await r.run();
    expect(r.quiet.error).toHaveBeenCalledWith(expect.stringContaining("not allowed on window table_view_1"));
    expect(m.calls.map((c) => c.cmd)).toEqual(["plugin:updater|check"]);
  });

  it("rounds halves up and never shows more than 100", () => {
    expect([percentOf(1, 200), percentOf(1, 201), percentOf(999, 1000), percentOf(1500, 1000)]).toEqual([1, 0, 100, 100]);
  });
});

describe("the update check in the application", () => {
  afterEach(() => vi.useRealTimers());

  it("checks 3 s after start and when back online; a failed update shows the servers as they are", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const m = stackMock({ check_service_status: 4242 });
    const store = makeStore();
    render(<AppShell search="" store={store} updateDeps={(show, after) => ({ ...realUpdateDeps(show, after), sleep: async () => {}, console: { log() {}, warn() {}, error() {} } })} />);
    await screen.findByTestId("sidebar");
    await waitFor(() => expect(store.getState().services.find((s) => s.id === "apache")?.isRunning).toBe(true));
    m.on("plugin:updater|check", OFFER).on("plugin:dialog|ask", (a: Record<string, unknown>) => a.kind === "info");
    m.on("stop_cloudflare_tunnel", "Đã tắt Tunnel");
    let fail: (e: string) => void = () => {};
    m.on("plugin:updater|download_and_install", (a: Record<string, unknown>) => {
      m.emit(`updater://progress/${a.channel}`, { event: "Started", data: { contentLength: 100 } });
      m.emit(`updater://progress/${a.channel}`, { event: "Progress", data: { chunkLength: 40 } });
      return new Promise((_, reject) => (fail = reject));
    });
    expect(m.callsOf("plugin:updater|check")).toHaveLength(0);
    await act(async () => void vi.advanceTimersByTime(3000));
    const overlay = await screen.findByTestId("update-overlay");
    await waitFor(() => expect(screen.getByTestId("update-message").textContent).toBe("Downloading: 40%"));
    expect((screen.getByTestId("update-bar") as HTMLElement).style.width).toBe("40%");
    expect(overlay.textContent).toContain("Absolutely do not close the application during this process.");
    // The servers are gone now; the update then fails.
    m.on("check_service_status", null);
    await act(async () => fail("`Download request failed with status: 404 Not Found`"));
    await waitFor(() => expect(screen.queryByTestId("update-overlay")).toBeNull());
    await waitFor(() => expect(store.getState().services.every((s) => !s.isRunning && s.pid === null)).toBe(true));
    // Back online: asked again.
    m.on("plugin:dialog|ask", false);
    await act(async () => void window.dispatchEvent(new Event("online")));
    await waitFor(() => expect(m.callsOf("plugin:updater|check")).toHaveLength(2));
  });
});
