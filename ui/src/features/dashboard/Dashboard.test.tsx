import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { Toaster } from "react-hot-toast";
import { describe, expect, it, vi } from "vitest";
import { FrameProvider } from "../../frame/context";
import { KEYS } from "../../frame/storage";
import { jsonResponse, makeStore, stackMock } from "../../test/helpers";
import Dashboard from "./Dashboard";
import { versionOptions } from "./dbView";

const catalogue = (mysql: Record<string, string>, postgresql: Record<string, string> = {}) =>
  async () => jsonResponse({ mysql: { linux: mysql }, postgresql: { linux: postgresql } });

async function show(overrides: Record<string, unknown> = {}, fetchImpl?: typeof fetch) {
  const m = stackMock(overrides);
  const store = makeStore(fetchImpl);
  await store.load();
  m.calls.length = 0;
  render(
    <FrameProvider store={store}>
      <Dashboard />
      <Toaster />
    </FrameProvider>,
  );
  const card = (id: string) => document.querySelector(`[data-service="${id}"]`) as HTMLElement;
  return { m, store, card };
}

describe("version options", () => {
  it.each([
    [["5.7.44"], { "8.0.36": "a", "5.7.44": "b" }, ["8.0.36", "5.7.44"]],
    [["16.2"], { "9.6": "a" }, ["9.6", "16.2"]],
    [["8.0.4", "8.0.36"], {}, ["8.0.4", "8.0.36"]],
    [[], {}, []],
  ])("installed %j with catalogue %j lists %j", (installed, cat, want) => {
    expect(versionOptions(installed, cat)).toEqual(want);
  });
});

describe("Dashboard", () => {
  it("shows one card per record with state, PHP version, port and PID", async () => {
    const { card } = await show({ check_service_status: ({ serviceId }: Record<string, unknown>) => (serviceId === "apache" ? 31 : null) });
    expect(document.querySelectorAll("[data-service]")).toHaveLength(3);
    const apache = within(card("apache"));
    expect(apache.getByText("Running")).toBeTruthy();
    expect(apache.getByText("8.2.7")).toBeTruthy();
    expect((card("apache").querySelector('[data-field="port"]') as HTMLInputElement).disabled).toBe(true);
    expect(card("apache").querySelector('[data-field="pid"]')!.textContent).toBe("31");
    expect(card("mysql").querySelector('[data-field="pid"]')!.textContent).toBe("---");
    expect(within(card("mysql")).getByText("Stopped")).toBeTruthy();
  });

  it("starts a service through the frame from its card", async () => {
    const { m, card, store } = await show();
    fireEvent.click(within(card("mysql")).getByText("Start"));
    await waitFor(() => expect(within(card("mysql")).getByText("Stop")).toBeTruthy());
    expect(m.callsOf("start_mysql")).toEqual([{ version: "10.11.6", port: 3306 }]);
    expect(card("mysql").querySelector('[data-field="pid"]')!.textContent).toBe("77");
    expect((card("mysql").querySelector('[data-field="version"]') as HTMLSelectElement).disabled).toBe(true);
    expect(store.getState().services[1].isRunning).toBe(true);
  });

  it.each([
    ["81x", 81, "81"],
    ["-5", -5, "-5"],
    ["", 0, ""],
    ["abc", 3306, "3306"],
  ])("port typed as %j stores %s", async (typed, port, shown) => {
    const { card, store } = await show();
    const input = card("mysql").querySelector('[data-field="port"]') as HTMLInputElement;
    fireEvent.change(input, { target: { value: typed } });
    expect(store.getState().services[1].port).toBe(port);
    expect(input.value).toBe(shown);
    expect(JSON.parse(localStorage.getItem(KEYS.services)!)[1].port).toBe(port);
  });

  it("offers a download for a catalogue version and does nothing without an address", async () => {
    const { m, card } = await show({ get_mysql_versions: [] }, catalogue({}));
    const mysql = within(card("mysql"));
    expect(mysql.getByText("No version")).toBeTruthy();
    expect(mysql.getByText("Remote")).toBeTruthy();
    fireEvent.click(mysql.getByText("Download"));
    expect(m.calls).toEqual([]);
  });

  it("downloads the selected version, then counts it installed", async () => {
    let finish: (v: string) => void = () => {};
    const { m, card } = await show(
      { get_mysql_versions: ["5.7.44"], download_mysql_version: () => new Promise((r) => (finish = r)) },
      catalogue({ "8.0.36": "http://127.0.0.1:9/m8.zip", "5.7.44": "http://127.0.0.1:9/m5.zip" }),
    );
    const select = card("mysql").querySelector('[data-field="version"]') as HTMLSelectElement;
    expect([...select.options].map((o) => o.value)).toEqual(["8.0.36", "5.7.44"]);
    expect(within(card("mysql")).getByText("Start")).toBeTruthy();
    fireEvent.change(select, { target: { value: "8.0.36" } });
    fireEvent.click(within(card("mysql")).getByText("Download"));
    await screen.findByText("Downloading update...");
    expect(within(card("mysql")).getByText("Downloading...")).toBeTruthy();
    expect(within(card("postgresql")).getByText("Start")).toBeTruthy();
    act(() => m.emit("download_progress", { kind: "mysql", version: "8.0.36", received: 512, total: 1024 }));
    expect(within(card("mysql")).getByTestId("download-progress").textContent).toBe("50%");
    fireEvent.click(within(card("mysql")).getByText("Downloading..."));
    expect(m.callsOf("download_mysql_version")).toEqual([{ version: "8.0.36", url: "http://127.0.0.1:9/m8.zip" }]);
    m.on("get_mysql_versions", ["5.7.44", "8.0.36"]);
    await act(async () => finish("ok"));
    await screen.findByText("Migration successful!");
    await waitFor(() => expect(within(card("mysql")).getByText("Start")).toBeTruthy());
  });

  it("shows a rejected download in an error toast and offers it again", async () => {
    const { card } = await show(
      { get_postgresql_versions: [], download_postgresql_version: () => Promise.reject("Lỗi tải: 404") },
      catalogue({}, { "16.2": "http://127.0.0.1:9/p.zip" }),
    );
    fireEvent.click(within(card("postgresql")).getByText("Download"));
    await screen.findByText("Lỗi tải: 404");
    await waitFor(() => expect(within(card("postgresql")).getByText("Download")).toBeTruthy());
  });

  it("keeps the success toast when the installed list cannot be read again", async () => {
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const { m } = await show(
      { get_postgresql_versions: [], download_postgresql_version: "ok" },
      catalogue({}, { "16.2": "http://127.0.0.1:9/p.zip" }),
    );
    m.on("get_postgresql_versions", () => Promise.reject("Lỗi đọc thư mục"));
    fireEvent.click(within(document.querySelector('[data-service="postgresql"]') as HTMLElement).getByText("Download"));
    await screen.findByText("Downloaded PostgreSQL successfully");
    await waitFor(() => expect(err).toHaveBeenCalledWith("Lỗi đọc thư mục"));
    expect(screen.queryByText("Lỗi đọc thư mục")).toBeNull();
    expect(screen.getByText("Downloaded PostgreSQL successfully")).toBeTruthy();
    err.mockRestore();
  });
});
