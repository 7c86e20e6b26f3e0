import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import AppShell, { allowContextMenu } from "./AppShell";
import i18n from "../i18n";
import { capitalizeWords } from "./Frame";
import { KEYS } from "../frame/storage";
import { makeStore, stackMock } from "../test/helpers";

async function mainWindow(overrides: Record<string, unknown> = {}) {
  const m = stackMock(overrides);
  const store = makeStore();
  render(<AppShell search="" store={store} />);
  await screen.findByTestId("sidebar");
  return { m, store };
}

describe("AppShell", () => {
  it("shows the skeleton, then the frame with name, version and every sidebar item", async () => {
    const m = stackMock();
    const store = makeStore();
    render(<AppShell search="?view=whatever" store={store} />);
    expect(screen.getByTestId("skeleton")).toBeTruthy();
    await screen.findByTestId("sidebar");
    expect(screen.getByText("Varnoke")).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId("app-version").textContent).toBe("v0.2.5"));
    expect([...document.querySelectorAll("[data-screen]")].map((b) => b.getAttribute("data-screen"))).toEqual([
      "dashboard", "php", "vhosts", "database", "servers", "logs", "tunnel", "about",
    ]);
    expect(screen.getByTestId("screen-title").textContent).toBe("Dashboard");
    expect(m.callsOf("get_php_versions")).toHaveLength(1);
  });

  it("opens ?view=postgres_tables&db=shop as a secondary window without the frame's work", async () => {
    const m = stackMock({ get_postgresql_tables: [] });
    render(<AppShell search="?view=postgres_tables&db=shop" />);
    await screen.findByTestId("pg-tables-window");
    expect(screen.queryByTestId("sidebar")).toBeNull();
    expect(screen.queryByTestId("skeleton")).toBeNull();
    await waitFor(() => expect(m.calls).toEqual([{ cmd: "get_postgresql_tables", args: { version: "15", dbName: "shop" } }]));
  });

  it("makes every secondary window follow the stored theme, and another window's change of it, until closed", async () => {
    const dark = () => document.documentElement.classList.contains("dark");
    const themeStored = (theme: string) => {
      localStorage.setItem(KEYS.theme, theme);
      window.dispatchEvent(new StorageEvent("storage", { key: KEYS.theme }));
    };
    for (const [search, ready] of [
      ["?view=tables&db=shop", "mysql-tables-window"],
      ["?view=postgres_tables&db=shop", "pg-tables-window"],
    ]) {
      stackMock({ get_tables: [], get_postgresql_tables: [] });
      localStorage.setItem(KEYS.theme, "dark");
      document.documentElement.classList.remove("dark");
      const view = render(<AppShell search={search} />);
      await screen.findByTestId(ready);
      expect(dark()).toBe(true);
      themeStored("light");
      expect(dark()).toBe(false);
      themeStored("dark");
      expect(dark()).toBe(true);
      view.unmount();
      themeStored("light");
      expect(dark()).toBe(true);
    }
  });

  it("switches screens from the sidebar and keeps the chosen database type", async () => {
    await mainWindow({ get_server_config: { servers: [], groups: [] } });
    fireEvent.click(document.querySelector('[data-screen="servers"]')!);
    expect(screen.getByTestId("screen-title").textContent).toBe("SSH / FTP");
    await screen.findByText("SSH / FTP Connection Management");
    fireEvent.click(document.querySelector('[data-screen="database"]')!);
    await waitFor(() => expect(document.querySelector('[data-db="postgresql"]')).not.toBeNull());
    fireEvent.click(document.querySelector('[data-db="postgresql"]')!);
    expect(localStorage.getItem(KEYS.dbType)).toBe("postgresql");
  });

  it("falls back to English for an unknown stored language and switches through the picker", async () => {
    await act(async () => void (await i18n.changeLanguage("fr")));
    await mainWindow();
    expect(screen.getByText("Dashboard", { selector: "[data-screen] span" })).toBeTruthy();
    fireEvent.click(document.querySelector('[data-screen="about"]')!);
    expect(within(await screen.findByTestId("language-current")).getByText("English")).toBeTruthy();
    fireEvent.click(screen.getByTestId("language-current"));
    fireEvent.click(document.querySelector('[data-lang="vi"]')!);
    await waitFor(() => expect(screen.getByText("Bảng điều khiển")).toBeTruthy());
    expect(screen.getByText("Tên miền (Domain)")).toBeTruthy();
    expect(localStorage.getItem(KEYS.lang)).toBe("vi");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("opens the busy overlay with the service's name while it starts", async () => {
    let release: (v: string) => void = () => {};
    const { store } = await mainWindow({ start_mysql: () => new Promise<string>((r) => (release = r)) });
    act(() => void store.toggleService("mysql"));
    await screen.findByText("Starting MySQL Database...");
    expect(screen.getByText("This process may take a few seconds. Please wait...")).toBeTruthy();
    await act(async () => release("PID: 3"));
    await waitFor(() => expect(screen.queryByTestId("busy-overlay")).toBeNull());
  });

  it("collapses and expands the console, and hides it when switched off", async () => {
    const { store } = await mainWindow();
    const panel = screen.getByTestId("system-logs");
    expect(panel.style.height).toBe("37px");
    fireEvent.click(screen.getByTestId("system-logs-header"));
    expect(panel.style.height).toBe("224px");
    expect(screen.getByText("[SYSTEM] Khởi tạo Varnoke Server thành công...")).toBeTruthy();
    act(() => store.setShowSystemLogs(false));
    expect(screen.queryByTestId("system-logs")).toBeNull();
  });

  it("switches the theme from its toggle with the fixed hints", async () => {
    await mainWindow();
    const toggle = screen.getByTestId("theme-toggle");
    expect(toggle.getAttribute("title")).toBe("Chuyển sang Giao diện tối");
    fireEvent.click(toggle);
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(toggle.getAttribute("title")).toBe("Chuyển sang Giao diện sáng");
    expect(localStorage.getItem(KEYS.theme)).toBe("dark");
  });
});

describe("frame helpers", () => {
  it("allows the context menu only on text fields and the console panel itself", () => {
    const panel = document.createElement("div");
    panel.className = "system-logs";
    const line = document.createElement("div");
    panel.append(line);
    const cases: [EventTarget | null, boolean][] = [
      [document.createElement("input"), true],
      [document.createElement("textarea"), true],
      [panel, true],
      [line, false],
      [document.createElement("button"), false],
      [null, false],
    ];
    for (const [target, want] of cases) expect(allowContextMenu(target)).toBe(want);
  });

  it("capitalises each word of a title", () => {
    expect(["System Logs", "quản lý PHP", "SSH / FTP", "tên miền (domain)"].map(capitalizeWords)).toEqual([
      "System Logs", "Quản Lý PHP", "SSH / FTP", "Tên Miền (domain)",
    ]);
  });
});
