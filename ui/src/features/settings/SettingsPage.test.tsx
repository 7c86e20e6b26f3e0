import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import i18n from "../../i18n";
import { FrameProvider } from "../../frame/context";
import { jsonResponse, makeStore, noSleep, stackMock } from "../../test/helpers";
import { SERVICE_LIMIT_MS } from "../../native/service";
import SettingsPage from "./SettingsPage";

const notes = {
  status: "success",
  data: [
    { version: "0.2.5", date: "2024-05-01", title: "Linux", changes: ["<b>one</b>", "two"] },
    { version: " 0.2.4", date: "2024-04-01", changes: [] },
  ],
};

async function show(overrides: Record<string, unknown> = {}, fetchImpl?: typeof fetch, catalogueOk = true) {
  const m = stackMock({ get_mysql_config: "[mysqld]\nport=3306\n", save_mysql_config: "saved", ...overrides });
  const store = makeStore(catalogueOk ? async () => jsonResponse({ mysql: {}, postgresql: {} }) : undefined);
  await store.load();
  m.calls.length = 0;
  const fetchFn = vi.fn(fetchImpl ?? (async () => jsonResponse(notes)));
  render(
    <FrameProvider store={store}>
      <SettingsPage options={{ sleep: noSleep, fetch: fetchFn as unknown as typeof fetch }} />
    </FrameProvider>,
  );
  return { m, store, fetchFn };
}

const editor = () => screen.getByTestId("mysql-config-text") as HTMLTextAreaElement;
const saveButton = () => screen.getByTestId("mysql-save-restart") as HTMLButtonElement;

describe("Settings: my.ini editor", () => {
  it("shows only the dashed-box text without an installed MySQL", async () => {
    await show({ get_mysql_versions: [] });
    await screen.findByText("Chưa có phiên bản MySQL nào được cài đặt.");
    expect(screen.queryByTestId("mysql-save-restart")).toBeNull();
  });

  it("selects the first version, loads its my.ini and loads another on choice", async () => {
    const { m } = await show({
      get_mysql_versions: ["10.11.6", "5.7.44"],
      get_mysql_config: ({ version }: Record<string, unknown>) => `# ${version}`,
    });
    await waitFor(() => expect(editor().value).toBe("# 10.11.6"));
    const select = screen.getByTestId("mysql-config-version") as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(["MySQL 10.11.6", "MySQL 5.7.44"]);
    expect(saveButton().disabled).toBe(false);
    fireEvent.change(select, { target: { value: "5.7.44" } });
    await waitFor(() => expect(editor().value).toBe("# 5.7.44"));
    expect(m.callsOf("get_mysql_config")).toEqual([{ version: "10.11.6" }, { version: "5.7.44" }]);
  });

  it("keeps the editor locked and shows the error when my.ini cannot be read", async () => {
    await show({ get_mysql_config: () => Promise.reject("Lỗi đọc file") });
    await waitFor(() => expect(editor().value).toBe("// Lỗi đọc cấu hình: Lỗi đọc file"));
    expect(saveButton().disabled).toBe(true);
    expect(screen.getByTestId("mysql-config-loading")).toBeTruthy();
  });

  it("restarts MySQL on the port the user chose and keeps it in the Dashboard's record", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const { m, store } = await show({ start_mysql: "PID: 6160" });
    // The user typed another port into the Dashboard's MySQL card.
    act(() => store.setServices(store.getState().services.map((s) => (s.id === "mysql" ? { ...s, port: 13306 } : s))));
    await waitFor(() => expect(saveButton().disabled).toBe(false));
    m.calls.length = 0;
    fireEvent.click(saveButton());
    await waitFor(() => expect(alert).toHaveBeenCalledWith("✅ Configuration saved and MySQL restarted successfully!"));
    expect(m.callsOf("start_mysql")).toEqual([{ version: "10.11.6", port: 13306 }]);
    expect(store.getState().services.find((s) => s.id === "mysql")).toMatchObject({ isRunning: true, pid: 6160, port: 13306 });
  });

  it("saves, stops, starts MySQL on 3306, and the Dashboard record follows", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const { m, store } = await show({ start_mysql: "PID: 5150" });
    await waitFor(() => expect(saveButton().disabled).toBe(false));
    fireEvent.change(editor(), { target: { value: "[mysqld]\nmax_connections=50\n" } });
    m.calls.length = 0;
    fireEvent.click(saveButton());
    await waitFor(() => expect(alert).toHaveBeenCalledWith("✅ Configuration saved and MySQL restarted successfully!"));
    expect(m.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["save_mysql_config", { version: "10.11.6", content: "[mysqld]\nmax_connections=50\n" }],
      ["stop_service", { serviceId: "mysql" }],
      ["start_mysql", { version: "10.11.6", port: 3306 }],
    ]);
    expect(store.getState().services.find((s) => s.id === "mysql")).toMatchObject({ isRunning: true, pid: 5150, port: 3306 });
    await waitFor(() => expect(saveButton().disabled).toBe(false));
  });

  it.each([
    ["save_mysql_config", ["save_mysql_config"], false],
    ["start_mysql", ["save_mysql_config", "stop_service", "start_mysql"], false],
  ])("stops at a rejected %s and alerts its error", async (failing, sent, running) => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const { m, store } = await show({ [failing]: () => Promise.reject("x") });
    await waitFor(() => expect(saveButton().disabled).toBe(false));
    m.calls.length = 0;
    fireEvent.click(saveButton());
    await waitFor(() => expect(alert).toHaveBeenCalledWith("Lỗi: x"));
    expect(m.calls.map((c) => c.cmd)).toEqual(sent);
    expect(store.getState().services.find((s) => s.id === "mysql")?.isRunning).toBe(running);
  });
});

describe("Settings: switches and language", () => {
  it("switches the console bar and the remote-control flag", async () => {
    const { store } = await show();
    fireEvent.click(screen.getByTestId("switch-remote-control"));
    fireEvent.click(screen.getByTestId("switch-show-logs"));
    expect(store.getState().remoteControl).toBe(true);
    expect(store.getState().showLogs).toBe(false);
    expect(localStorage.getItem("varnoke_remote_control")).toBe("true");
    expect(localStorage.getItem("varnoke_show_logs")).toBe("false");
  });

  it("shows English for the texts Japanese lacks", async () => {
    await act(async () => void (await i18n.changeLanguage("ja")));
    await show();
    expect(screen.getByText("システム設定")).toBeTruthy();
    expect(screen.getByText("MySQL Configuration (my.conf)")).toBeTruthy();
    expect(screen.getByText("Show System Log bar")).toBeTruthy();
  });
});

describe("Settings: about and release notes", () => {
  it("renders the marked parts of the introduction", async () => {
    await show();
    fireEvent.click(document.querySelector('[data-tab="about"]')!);
    expect(document.querySelector("strong")!.textContent).toBe("Varnoke");
    expect([...document.querySelectorAll("code")].map((c) => c.textContent)).toEqual(["myproject.test", "hosts"]);
    expect(screen.getByText("✓ Local Storage Only")).toBeTruthy();
  });

  it("asks for the notes with platform and language, again on a language switch, and marks the current version", async () => {
    const { fetchFn } = await show({}, undefined, false);
    fireEvent.click(document.querySelector('[data-tab="release_notes"]')!);
    await screen.findByText("v0.2.5");
    expect(fetchFn).toHaveBeenLastCalledWith("http://127.0.0.1:9/api/get-release-note?platform=&lang=en", expect.anything());
    expect(screen.getAllByText("CURRENT")).toHaveLength(1);
    expect(screen.getByText("<b>one</b>")).toBeTruthy();
    expect(document.querySelector("b")).toBeNull();
    await act(async () => void (await i18n.changeLanguage("ja")));
    await waitFor(() =>
      expect(fetchFn).toHaveBeenLastCalledWith("http://127.0.0.1:9/api/get-release-note?platform=&lang=ja", expect.anything()),
    );
  });

  it.each([
    ["a failed request", async () => Promise.reject(new TypeError("Failed to fetch"))],
    ["an answer that is not JSON", async () => jsonResponse("<html>")],
  ])("shows no notes after %s", async (_, impl) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await show({}, impl as unknown as typeof fetch);
    fireEvent.click(document.querySelector('[data-tab="release_notes"]')!);
    await screen.findByText("No update information available for this version.");
  });

  it("gives up on a service that never answers and shows no notes", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await show({}, (() => new Promise<Response>(() => {})) as unknown as typeof fetch);
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      fireEvent.click(document.querySelector('[data-tab="release_notes"]')!);
      expect(screen.getByTestId("release-notes-loading")).toBeTruthy();
      await act(async () => void (await vi.advanceTimersByTimeAsync(SERVICE_LIMIT_MS)));
      await screen.findByText("No update information available for this version.");
    } finally {
      vi.useRealTimers();
    }
  });

  it("keeps the shown notes when the status is not success", async () => {
    let answer: unknown = notes;
    const { fetchFn } = await show({}, (async () => jsonResponse(answer)) as unknown as typeof fetch);
    fireEvent.click(document.querySelector('[data-tab="release_notes"]')!);
    await screen.findByText("v0.2.5");
    answer = { status: "error", data: [] };
    fireEvent.click(document.querySelector('[data-tab="settings"]')!);
    fireEvent.click(document.querySelector('[data-tab="release_notes"]')!);
    await waitFor(() => expect(fetchFn).toHaveBeenCalledTimes(2));
    expect(fetchFn).toHaveBeenLastCalledWith("http://127.0.0.1:9/api/get-release-note?platform=linux&lang=en", expect.anything());
    await screen.findByText("v0.2.5");
  });
});
