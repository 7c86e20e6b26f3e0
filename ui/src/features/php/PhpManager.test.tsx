import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { PhpExtensionList } from "../../native/types";
import i18n from "../../i18n";
import { jsonResponse, showInFrame } from "../../test/helpers";
import PhpManager, { phpIniLabel } from "./PhpManager";
import { platformWord, versionList } from "./platform";

const extensions = (names: [string, boolean][], actual: string | null = "/data/php/8.2.7/ext"): PhpExtensionList => ({
  extensions: names.map(([name, enabled]) => ({ name, enabled })),
  search_paths: ["/p/ext", "/p/lib/php/extensions", "/p/lib/extensions", "/p/extensions"],
  actual_dir: actual,
});

const catalogue = vi.fn(async () => jsonResponse({ windows: ["8.3.4"], linux: ["8.3.4", "8.10.0"] }));

async function show(overrides: Record<string, unknown> = {}) {
  catalogue.mockClear();
  const shown = await showInFrame(<PhpManager fetchFn={catalogue as unknown as typeof fetch} />, {
    get_php_versions: ["8.2.7", "7.4.33"],
    get_system_info: { os_name: "Debian GNU/Linux", os_version: "12", cpu_name: "x", total_ram_gb: 8 },
    read_config: "[PHP]\nmemory_limit = 256M\n",
    save_config: "Lưu file thành công!",
    get_php_settings: { display_errors: "", memory_limit: "2G", extension_dir: "ext", upload_max_filesize: "2M" },
    get_php_extensions: extensions([["curl", true], ["PDO_mysql", false], ["zip", false]]),
    save_php_settings: null,
    toggle_php_extension: null,
    delete_php_version: "Đã xoá PHP 7.4.33",
    ...overrides,
  });
  await waitFor(() => expect(screen.queryByTestId("php-scanning")).toBeNull());
  return shown;
}

const tab = (id: string) => fireEvent.click(document.querySelector(`[data-tab="${id}"]`)!);
const editor = () => screen.getByTestId("config-text").querySelector("textarea") as HTMLTextAreaElement;
const card = (v: string) => document.querySelector(`[data-version="${v}"]`) as HTMLElement;

describe("PHP manager: versions", () => {
  it("lists installed and offered versions in text order, the active one marked", async () => {
    await show();
    expect([...document.querySelectorAll("[data-version]")].map((e) => e.getAttribute("data-version"))).toEqual([
      "8.3.4", "8.2.7", "8.10.0", "7.4.33",
    ]);
    expect(card("8.2.7").getAttribute("data-active")).toBe("true");
    expect(within(card("8.2.7")).getByText("ACTIVE")).toBeTruthy();
    expect(within(card("8.3.4")).getByText("Ready to download")).toBeTruthy();
    expect(card("8.2.7").querySelector('[data-action="delete"]')).toBeNull();
    expect(screen.getByTestId("php-apache-state").textContent).toBe("Status: Stopped");
  });

  it("switches the active version through the frame", async () => {
    const { store } = await show();
    fireEvent.click(within(card("7.4.33")).getByRole("radio"));
    await waitFor(() => expect(store.getState().selectedPhpVersion).toBe("7.4.33"));
    expect(card("7.4.33").getAttribute("data-active")).toBe("true");
  });

  it("deletes a version only after the confirmation, then reloads the list", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    const { m } = await show();
    fireEvent.click(card("7.4.33").querySelector('[data-action="delete"]')!);
    expect(confirm).toHaveBeenCalledWith(
      "Are you sure you want to delete PHP 7.4.33? This will remove the entire PHP core directory and related configurations.",
    );
    expect(m.callsOf("delete_php_version")).toHaveLength(0);
    confirm.mockReturnValue(true);
    m.on("get_php_versions", ["8.2.7"]);
    fireEvent.click(card("7.4.33").querySelector('[data-action="delete"]')!);
    await waitFor(() => expect(screen.getByTestId("php-version-status").textContent).toBe("Đã xoá PHP 7.4.33"));
    expect(m.callsOf("delete_php_version")).toEqual([{ version: "7.4.33" }]);
    await waitFor(() => expect(card("7.4.33")).toBeNull());
  });

  it("downloads a version with its progress, then lists it installed", async () => {
    let finish: (v: string) => void = () => {};
    const { m } = await show({ download_php_version: () => new Promise((r) => (finish = r)) });
    fireEvent.click(card("8.3.4").querySelector('[data-action="download"]')!);
    await waitFor(() =>
      expect(screen.getByTestId("php-version-status").textContent).toBe(
        "Downloading PHP 8.3.4... Please do not close.",
      ),
    );
    expect(card("8.10.0").querySelector<HTMLButtonElement>('[data-action="download"]')!.disabled).toBe(true);
    act(() => m.emit("download_progress", { kind: "php", version: "8.3.4", received: 30, total: 40 }));
    expect(within(card("8.3.4")).getByTestId("download-progress").textContent).toBe("75%");
    m.on("get_php_versions", ["8.3.4", "8.2.7", "7.4.33"]);
    await act(async () => finish("Đã cài đặt thành công PHP 8.3.4!"));
    await waitFor(() =>
      expect(screen.getByTestId("php-version-status").textContent).toBe("Đã cài đặt thành công PHP 8.3.4!"),
    );
    await waitFor(() => expect(within(card("8.3.4")).getByText("Installed")).toBeTruthy());
    expect(within(card("8.3.4")).getByRole("radio")).toHaveProperty("disabled", false);
  });

  it("keeps a download's lock, its wait and its answer across switches of tab", async () => {
    let finish: (v: string) => void = () => {};
    const { m } = await show({ download_php_version: () => new Promise((r) => (finish = r)) });
    fireEvent.click(card("8.3.4").querySelector('[data-action="download"]')!);
    await screen.findByText("Downloading PHP 8.3.4... Please do not close.");
    tab("config");
    tab("version");
    expect(within(card("8.3.4")).getByText("Wait...")).toBeTruthy();
    expect(screen.getByTestId("php-version-status").textContent).toBe("Downloading PHP 8.3.4... Please do not close.");
    expect(card("8.10.0").querySelector<HTMLButtonElement>('[data-action="download"]')!.disabled).toBe(true);
    expect(card("7.4.33").querySelector<HTMLButtonElement>('[data-action="delete"]')!.disabled).toBe(true);
    expect(within(card("7.4.33")).getByRole("radio")).toHaveProperty("disabled", true);
    tab("settings");
    m.on("get_php_versions", ["8.3.4", "8.2.7", "7.4.33"]);
    await act(async () => finish("Đã cài đặt thành công PHP 8.3.4!"));
    tab("version");
    expect(screen.getByTestId("php-version-status").textContent).toBe("Đã cài đặt thành công PHP 8.3.4!");
    await waitFor(() => expect(within(card("8.3.4")).getByText("Installed")).toBeTruthy());
    expect(catalogue).toHaveBeenCalledTimes(1);
  });

  it("takes the platform word from the platform key, not from the system's name", async () => {
    await show({ get_system_info: { os_name: "Ubuntu", os_version: "24.04", cpu_name: "x", total_ram_gb: 8 } });
    expect(card("8.10.0")).toBeTruthy();
    tab("config");
    expect(screen.getByTestId("config-path").textContent).toBe("/php-linux/8.2.7/etc/php.ini");
  });

  it("shows a failed download behind its prefix", async () => {
    const { m } = await show({ download_php_version: () => Promise.reject("Lỗi kết nối Server: timeout") });
    fireEvent.click(card("8.3.4").querySelector('[data-action="download"]')!);
    await waitFor(() =>
      expect(screen.getByTestId("php-version-status").textContent).toBe("❌ Download error: Lỗi kết nối Server: timeout"),
    );
    expect(m.callsOf("download_php_version")).toEqual([{ version: "8.3.4" }]);
  });
});

describe("PHP manager: php.ini editor", () => {
  it("loads the selected version's php.ini; Save only for a changed text; saves it", async () => {
    const { m } = await show();
    tab("config");
    await waitFor(() => expect(editor().value).toBe("[PHP]\nmemory_limit = 256M\n"));
    expect(m.callsOf("read_config")).toEqual([{ fileType: "php_ini", version: "8.2.7" }]);
    expect(screen.getByTestId("config-path").textContent).toBe("/php-linux/8.2.7/etc/php.ini");
    const save = screen.getByTestId("config-save") as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(editor(), { target: { value: "[PHP]\nmemory_limit = 512M\n" } });
    expect(save.disabled).toBe(false);
    fireEvent.click(save);
    await screen.findByText("✅ Saved successfully! Please restart Apache to apply.");
    expect(m.callsOf("save_config")).toEqual([
      { fileType: "php_ini", version: "8.2.7", content: "[PHP]\nmemory_limit = 512M\n" },
    ]);
    expect(save.disabled).toBe(true);
  });

  it("while another version's php.ini loads, the text shown is neither edited nor saved into it", async () => {
    const { m, store } = await show();
    tab("config");
    await waitFor(() => expect(editor().value).toBe("[PHP]\nmemory_limit = 256M\n"));
    fireEvent.change(editor(), { target: { value: "edited for 8.2.7" } });
    let answer: (text: string) => void = () => {};
    m.on("read_config", () => new Promise((r) => (answer = r)));
    await act(async () => store.changePhpVersion("7.4.33"));
    const save = screen.getByTestId("config-save") as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    expect(editor().readOnly).toBe(true);
    fireEvent.click(save);
    await act(async () => answer("[PHP]\nmemory_limit = 128M\n"));
    expect(editor().value).toBe("[PHP]\nmemory_limit = 128M\n");
    expect(editor().readOnly).toBe(false);
    expect(save.disabled).toBe(true);
    expect(m.callsOf("save_config")).toEqual([]);
    fireEvent.change(editor(), { target: { value: "[PHP]\nmemory_limit = 1G\n" } });
    fireEvent.click(save);
    await waitFor(() =>
      expect(m.callsOf("save_config")).toEqual([{ fileType: "php_ini", version: "7.4.33", content: "[PHP]\nmemory_limit = 1G\n" }]),
    );
  });

  it("a php.ini that cannot be read shows the error and can never be saved over", async () => {
    await show({ read_config: () => Promise.reject("Lỗi đọc file: stream did not contain valid UTF-8") });
    tab("config");
    await waitFor(() =>
      expect(editor().value).toBe(
        "// Error reading file or version not downloaded: Lỗi đọc file: stream did not contain valid UTF-8",
      ),
    );
    expect(editor().readOnly).toBe(true);
    expect(screen.getByTestId("config-read-only")).toBeTruthy();
    fireEvent.change(editor(), { target: { value: "x" } });
    expect((screen.getByTestId("config-save") as HTMLButtonElement).disabled).toBe(true);
  });

  it("keeps a failed save's message in red and the text unsaved", async () => {
    await show({ save_config: () => Promise.reject("Lỗi lưu file: Permission denied (os error 13)") });
    tab("config");
    await waitFor(() => expect(editor().value).not.toBe(""));
    fireEvent.change(editor(), { target: { value: "changed" } });
    fireEvent.click(screen.getByTestId("config-save"));
    const msg = await screen.findByTestId("config-message");
    expect(msg.textContent).toBe("❌ Error: Lỗi lưu file: Permission denied (os error 13)");
    expect(msg.getAttribute("data-tone")).toBe("error");
    expect((screen.getByTestId("config-save") as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("PHP manager: message tones", () => {
  const versionsAction = (action: string, version: string) => async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    fireEvent.click(card(version).querySelector(`[data-action="${action}"]`)!);
  };
  const saveChanged = async () => {
    tab("config");
    await waitFor(() => expect(editor().value).not.toBe(""));
    fireEvent.change(editor(), { target: { value: "changed" } });
    fireEvent.click(screen.getByTestId("config-save"));
  };
  const saveThenSettings = async () => {
    await saveChanged();
    await screen.findByTestId("config-message");
    tab("settings");
  };
  const notFound = () => Promise.reject("Không tìm thấy phiên bản PHP 7.4.33 tại /data/php/7.4.33");
  const denied = () => Promise.reject("Permission denied (os error 13)");

  // The tone follows whether the call was rejected, in every language and
  // whatever words the error text holds.
  it.each([
    ["a rejected download", "en", { download_php_version: notFound }, versionsAction("download", "8.3.4"), "php-version-status", "❌ Download error: Không tìm thấy", "error"],
    ["a rejected delete", "en", { delete_php_version: notFound }, versionsAction("delete", "7.4.33"), "php-version-status", "❌ Delete error: Không tìm thấy", "error"],
    ["a rejected delete in Japanese", "ja", { delete_php_version: denied }, versionsAction("delete", "7.4.33"), "php-version-status", "❌ 削除エラー: Permission", "error"],
    ["a delete", "en", {}, versionsAction("delete", "7.4.33"), "php-version-status", "Đã xoá PHP 7.4.33", "ok"],
    ["a rejected save", "en", { save_config: denied }, saveChanged, "config-message", "❌ Error: Permission", "error"],
    ["a rejected save in Japanese", "ja", { save_config: denied }, saveChanged, "config-message", "❌ エラー: Permission", "error"],
    ["a save", "en", {}, saveChanged, "config-message", "✅ Saved successfully!", "ok"],
    ["a rejected save, seen on the settings tab", "en", { save_config: denied }, saveThenSettings, "php-toast", "❌ Error: Permission", "error"],
  ] as const)("%s (%s)", async (_, lang, overrides, run, testId, start, tone) => {
    await act(async () => void (await i18n.changeLanguage(lang)));
    await show(overrides);
    await run();
    await waitFor(() => expect(screen.getByTestId(testId).textContent?.startsWith(start)).toBe(true));
    expect(screen.getByTestId(testId).getAttribute("data-tone")).toBe(tone);
  });

  it("the settings tab's toast carries the check mark for a save only", async () => {
    await show({ save_config: denied });
    await saveThenSettings();
    expect(screen.getByTestId("php-toast").querySelector("svg")).toBeNull();
    fireEvent.click(await screen.findByTestId("setting-display_errors"));
    await waitFor(() => expect(screen.getByTestId("php-toast").getAttribute("data-tone")).toBe("ok"));
    expect(screen.getByTestId("php-toast").querySelector("svg")).not.toBeNull();
  });
});

describe("PHP manager: settings and extensions", () => {
  it("saves each change at once, one key per call", async () => {
    const { m } = await show();
    tab("settings");
    const upload = (await screen.findByTestId("setting-upload_max_filesize")) as HTMLInputElement;
    expect(upload.value).toBe("2M");
    for (const text of ["2", "25", "256", "256M"]) fireEvent.change(upload, { target: { value: text } });
    fireEvent.click(screen.getByTestId("setting-display_errors"));
    fireEvent.click(document.querySelector('[data-value="-1"]')!);
    fireEvent.change(screen.getByTestId("setting-timezone"), { target: { value: "Asia/Tokyo" } });
    await waitFor(() => expect(m.callsOf("save_php_settings")).toHaveLength(7));
    expect(m.callsOf("save_php_settings").map((a) => a.settings)).toEqual([
      { upload_max_filesize: "2" },
      { upload_max_filesize: "25" },
      { upload_max_filesize: "256" },
      { upload_max_filesize: "256M" },
      { display_errors: "On" },
      { memory_limit: "-1" },
      { "date.timezone": "Asia/Tokyo" },
    ]);
    expect(m.callsOf("save_php_settings").every((a) => a.version === "8.2.7")).toBe(true);
    await screen.findByTestId("php-toast");
  });

  it("shows what php.ini holds: UTC for no time zone, no highlight for 2G, the fix for another folder", async () => {
    const { m } = await show();
    tab("settings");
    const zone = (await screen.findByTestId("setting-timezone")) as HTMLSelectElement;
    expect(zone.value).toBe("UTC");
    expect(document.querySelector('[data-testid="setting-memory_limit"] [aria-pressed="true"]')).toBeNull();
    expect(screen.getByText("display_errors = Off")).toBeTruthy();
    expect(screen.getByText("Detected: /data/php/8.2.7/ext")).toBeTruthy();
    fireEvent.click(await screen.findByTestId("fix-extension-dir"));
    await waitFor(() => expect(m.callsOf("save_php_settings")).toEqual([
      { version: "8.2.7", settings: { extension_dir: "/data/php/8.2.7/ext" } },
    ]));
    expect(screen.queryByTestId("fix-extension-dir")).toBeNull();
  });

  it("finds extensions in any case and switches one", async () => {
    const { m } = await show();
    tab("settings");
    await screen.findByText("curl");
    fireEvent.change(screen.getByTestId("extension-search"), { target: { value: "PDO" } });
    expect([...document.querySelectorAll("[data-extension]")].map((e) => e.getAttribute("data-extension"))).toEqual([
      "PDO_mysql",
    ]);
    fireEvent.change(screen.getByTestId("extension-search"), { target: { value: "MYSQL" } });
    const row = document.querySelector('[data-extension="PDO_mysql"]') as HTMLElement;
    fireEvent.click(within(row).getByText("Enable"));
    expect(row.getAttribute("data-enabled")).toBe("true");
    await waitFor(() =>
      expect(m.callsOf("toggle_php_extension")).toEqual([{ version: "8.2.7", extensionName: "PDO_mysql", enabled: true }]),
    );
    expect(m.callsOf("get_php_extensions")).toHaveLength(1);
  });

  it("a reload that fails keeps the values last read", async () => {
    const { m } = await show();
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    tab("settings");
    expect(((await screen.findByTestId("setting-upload_max_filesize")) as HTMLInputElement).value).toBe("2M");
    await screen.findByText("curl");
    tab("version");
    m.on("get_php_settings", () => Promise.reject("Lỗi đọc php.ini"));
    m.on("get_php_extensions", () => Promise.reject("Lỗi đọc php.ini"));
    tab("settings");
    await waitFor(() => expect(m.callsOf("get_php_settings")).toHaveLength(2));
    expect(((await screen.findByTestId("setting-upload_max_filesize")) as HTMLInputElement).value).toBe("2M");
    expect(screen.getByText("curl")).toBeTruthy();
    expect(screen.getByText("Detected: /data/php/8.2.7/ext")).toBeTruthy();
    expect(err).toHaveBeenCalledWith("Lỗi đọc php.ini");
    err.mockRestore();
  });

  it("lists the searched folders when no extension is found", async () => {
    await show({ get_php_extensions: extensions([], null) });
    tab("settings");
    const paths = await screen.findByTestId("searched-paths");
    expect(within(paths).getAllByText(/^• /)).toHaveLength(4);
    expect(screen.getByText("Detected: Not found in PHP folder")).toBeTruthy();
    await act(async () => {});
  });
});

describe("PHP manager helpers", () => {
  it.each([
    ["windows", "win"],
    ["linux", "linux"],
    ["macos", "mac"],
    ["", "mac"],
  ] as const)("the platform word of the key %j is %s", (key, word) => {
    expect(platformWord(key)).toBe(word);
  });

  it("orders versions by text, each once", () => {
    expect(versionList(["8.3.0", "8.10.0"], ["8.3.0", "7.4.1"])).toEqual(["8.3.0", "8.10.0", "7.4.1"]);
    expect(phpIniLabel("linux", "")).toBe("/php-linux//etc/php.ini");
  });
});
