import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import toast from "react-hot-toast";
import { describe, expect, it, vi } from "vitest";
import { KEYS } from "../../frame/storage";
import i18n from "../../i18n";
import type { Vhost } from "../../native/types";
import { noSleep, showInFrame } from "../../test/helpers";
import DomainsPage from "./DomainsPage";
import { siteAddress, withSite } from "./useDomains";

const site = (id: string, hostname: string, extra: Partial<Vhost> = {}): Vhost => ({
  id,
  hostname,
  path: `/srv/${hostname}`,
  active: true,
  php_version: null,
  ...extra,
});

/** A native side whose vhosts.json is `disk`: get_vhosts reads it, a successful sync_vhosts writes it. */
function stack(disk: Vhost[], overrides: Record<string, unknown> = {}) {
  const store = { disk };
  return {
    store,
    overrides: {
      get_vhosts: () => store.disk,
      get_active_tunnels: {},
      get_php_versions: ["8.2.7", "7.4.33"],
      sync_vhosts: ({ vhosts }: Record<string, unknown>) => {
        store.disk = vhosts as Vhost[];
        return "Lưu thành công! Vui lòng khởi động lại Apache để áp dụng Vhost.";
      },
      ...overrides,
    },
  };
}

async function show(disk: Vhost[], overrides: Record<string, unknown> = {}, ask = vi.fn(async () => true)) {
  const s = stack(disk, overrides);
  const shown = await showInFrame(<DomainsPage options={{ sleep: noSleep, now: () => 1700000000000, ask }} />, s.overrides);
  await waitFor(() => expect(shown.m.callsOf("get_php_versions")).toHaveLength(1));
  if (disk.length > 0 && !overrides.get_vhosts) await screen.findByTestId("sites");
  const row = (host: string) => document.querySelector(`[data-site="${host}"]`) as HTMLElement;
  return { ...shown, disk: s.store, row, ask };
}

const status = () => screen.queryByTestId("domains-status");

describe("Domains screen", () => {
  it("adds a site: the whole list saved, Apache restarted on the frame's port and PHP, the Dashboard told", async () => {
    const { m, store, row, disk } = await show([site("1", "a.test")]);
    fireEvent.click(screen.getByTestId("add-site"));
    fireEvent.change(screen.getByTestId("site-hostname"), { target: { value: "shop.test" } });
    fireEvent.change(screen.getByTestId("site-path"), { target: { value: "/srv/shop" } });
    fireEvent.change(screen.getByTestId("site-php"), { target: { value: "7.4.33" } });
    fireEvent.click(screen.getByTestId("site-save"));
    await waitFor(() => expect(status()?.textContent).toBe("✅ Config saved and Apache restarted successfully!"));

    const added = { id: "1700000000000", hostname: "shop.test", path: "/srv/shop", active: true, php_version: "7.4.33" };
    expect(m.callsOf("sync_vhosts")).toEqual([
      { vhosts: [site("1", "a.test"), added], port: 8080, documentRoot: "/home/u/didazidod/www" },
    ]);
    expect(disk.disk).toHaveLength(2);
    expect(localStorage.getItem(KEYS.lastVhostPort)).toBe("8080");
    expect(m.calls.map((c) => c.cmd).slice(-2)).toEqual(["stop_service", "start_apache"]);
    expect(m.callsOf("start_apache")).toEqual([{ documentRoot: "/home/u/didazidod/www", port: 8080, phpVersion: "8.2.7" }]);
    expect(store.getState().services.find((s) => s.id === "apache")).toMatchObject({ isRunning: true, pid: 4242 });
    expect(screen.queryByTestId("site-dialog")).toBeNull();
    expect(within(row("shop.test")).getByText("PHP 7.4.33")).toBeTruthy();
    expect(within(row("a.test")).getByText("Default")).toBeTruthy();
  });

  it("keeps the dialog open with the native error and shows what is stored after a refused save", async () => {
    const { m, disk } = await show([site("1", "a.test")], {
      sync_vhosts: () => Promise.reject("Tên miền không hợp lệ: bad host"),
    });
    fireEvent.click(screen.getByTestId("add-site"));
    fireEvent.change(screen.getByTestId("site-hostname"), { target: { value: "bad host" } });
    fireEvent.change(screen.getByTestId("site-path"), { target: { value: "/srv/x" } });
    fireEvent.click(screen.getByTestId("site-save"));
    await waitFor(() => expect(screen.getByTestId("site-error").textContent).toBe("❌ Lỗi: Tên miền không hợp lệ: bad host"));
    expect(status()?.getAttribute("data-tone")).toBe("warning");
    // Once on opening, once more after the refusal.
    expect(m.callsOf("get_vhosts")).toHaveLength(2);
    expect(m.callsOf("stop_service")).toHaveLength(0);
    expect(disk.disk.map((v) => v.hostname)).toEqual(["a.test"]);
    expect(document.querySelectorAll("[data-site]")).toHaveLength(1);
  });

  it("after a refused hosts write, Save again adds the site once and the list shown is the stored one", async () => {
    const refusal =
      "Lỗi quyền: Vui lòng chạy Varnoke bằng Run as Administrator để sửa file hosts! Lỗi: không được cấp quyền quản trị để sửa file hosts";
    let refusals = 1;
    const { m, disk } = await show([site("1", "a.test")], {
      sync_vhosts: ({ vhosts }: Record<string, unknown>) => {
        // A refused sync stores nothing.
        if (refusals-- > 0) return Promise.reject(refusal);
        disk.disk = vhosts as Vhost[];
        return "Lưu thành công! Vui lòng khởi động lại Apache để áp dụng Vhost.";
      },
    });
    fireEvent.click(screen.getByTestId("add-site"));
    fireEvent.change(screen.getByTestId("site-hostname"), { target: { value: "shop.test" } });
    fireEvent.change(screen.getByTestId("site-path"), { target: { value: "/srv/shop" } });
    fireEvent.click(screen.getByTestId("site-save"));
    await waitFor(() => expect(screen.getByTestId("site-error").textContent).toBe(`❌ Lỗi: ${refusal}`));
    await waitFor(() => expect(m.callsOf("get_vhosts")).toHaveLength(2));
    expect([...document.querySelectorAll("[data-site]")].map((e) => e.getAttribute("data-site"))).toEqual(["a.test"]);

    fireEvent.click(screen.getByTestId("site-save"));
    await waitFor(() => expect(screen.queryByTestId("site-dialog")).toBeNull());
    expect(m.callsOf("sync_vhosts")).toHaveLength(2);
    expect(disk.disk.map((v) => v.hostname)).toEqual(["a.test", "shop.test"]);
    const shown = [...document.querySelectorAll("[data-site]")].map((e) => e.getAttribute("data-site"));
    expect(shown).toEqual(disk.disk.map((v) => v.hostname));
  });

  it("asks for both fields before saving anything", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const { m } = await show([]);
    fireEvent.click(screen.getByTestId("add-site"));
    fireEvent.change(screen.getByTestId("site-hostname"), { target: { value: "x.test" } });
    fireEvent.click(screen.getByTestId("site-save"));
    await waitFor(() => expect(alert).toHaveBeenCalledWith("Please enter both Hostname and Path!"));
    expect(m.callsOf("sync_vhosts")).toHaveLength(0);
  });

  it("edits a site in place, keeping its id and switch", async () => {
    const { m, row } = await show([site("1", "a.test", { active: false, php_version: "8.2.7" }), site("2", "b.test")]);
    fireEvent.click(within(row("a.test")).getByText("Edit"));
    expect((screen.getByTestId("site-php") as HTMLSelectElement).value).toBe("8.2.7");
    fireEvent.change(screen.getByTestId("site-path"), { target: { value: "/srv/new" } });
    fireEvent.change(screen.getByTestId("site-php"), { target: { value: "" } });
    fireEvent.click(screen.getByTestId("site-save"));
    await waitFor(() => expect(m.callsOf("sync_vhosts")).toHaveLength(1));
    expect((m.callsOf("sync_vhosts")[0].vhosts as Vhost[])[0]).toEqual({
      id: "1",
      hostname: "a.test",
      path: "/srv/new",
      active: false,
      php_version: "",
    });
  });

  it("a refused switch shows the error in amber and the switch as stored", async () => {
    const { row } = await show([site("1", "a.test")], { sync_vhosts: () => Promise.reject("Permission denied (os error 13)") });
    fireEvent.click(within(row("a.test")).getByRole("switch"));
    await waitFor(() => expect(status()?.textContent).toBe("❌ Lỗi: Permission denied (os error 13)"));
    expect(status()?.getAttribute("data-tone")).toBe("warning");
    expect(row("a.test").getAttribute("data-active")).toBe("true");
  });

  it("clears a stored switch's status five seconds after the restart, but keeps a refusal", async () => {
    // The clock also runs on by itself, for the testing library's own waits.
    const fakeTimers = () => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"], shouldAdvanceTime: true });
    try {
      const stored = await show([site("1", "a.test")]);
      fakeTimers();
      fireEvent.click(within(stored.row("a.test")).getByRole("switch"));
      await waitFor(() => expect(status()?.textContent).toBe("✅ Config saved and Apache restarted successfully!"));
      act(() => vi.advanceTimersByTime(4000));
      expect(status()).not.toBeNull();
      act(() => vi.advanceTimersByTime(1000));
      expect(status()).toBeNull();
      vi.useRealTimers();
      cleanup();

      const refused = await show([site("1", "a.test")], { sync_vhosts: () => Promise.reject("Permission denied (os error 13)") });
      fakeTimers();
      fireEvent.click(within(refused.row("a.test")).getByRole("switch"));
      await waitFor(() => expect(status()?.textContent).toBe("❌ Lỗi: Permission denied (os error 13)"));
      act(() => vi.advanceTimersByTime(10000));
      expect(status()?.textContent).toBe("❌ Lỗi: Permission denied (os error 13)");
    } finally {
      vi.useRealTimers();
    }
  });

  it("names the stored sites a save left out, in amber, until a save leaves out none", async () => {
    const SAVED = "Lưu thành công! Vui lòng khởi động lại Apache để áp dụng Vhost.";
    // The native side leaves out a stored name whose last label is all digits, and says so.
    const syncVhosts = ({ vhosts }: Record<string, unknown>) => {
      const labels = (vhosts as Vhost[]).flatMap((v, i) =>
        /\.\d+$/.test(v.hostname) ? [`vhost thứ ${i + 1} (${v.hostname})`] : [],
      );
      if (labels.length === 0) return SAVED;
      return `${SAVED} Bỏ qua ${labels.length} vhost đã lưu từ trước mà nay không hợp lệ (vẫn giữ trong danh sách, nhưng không ghi vào cấu hình Apache và file hosts): ${labels.join(", ")}. Hãy sửa hoặc xoá chúng.`;
    };
    const notice = () => screen.queryByTestId("domains-notice");
    try {
      const { row } = await show([site("1", "a.test"), site("2", "shop.2"), site("3", "blog.7")], { sync_vhosts: syncVhosts });
      expect(notice()).toBeNull();
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"], shouldAdvanceTime: true });
      fireEvent.click(within(row("a.test")).getByRole("switch"));
      await waitFor(() => expect(status()?.textContent).toBe("✅ Config saved and Apache restarted successfully!"));
      expect(notice()?.textContent).toBe(
        "⚠️ Saved, but these stored sites were left out because their names are no longer accepted: shop.2, blog.7. " +
          "They stay in the list but are not written to Apache's configuration or the hosts file, so they do not open. Edit or delete them.",
      );
      expect(notice()?.getAttribute("data-tone")).toBe("warning");
      // The status clears; the notice stays.
      act(() => vi.advanceTimersByTime(6000));
      expect(status()).toBeNull();
      expect(notice()).not.toBeNull();
      vi.useRealTimers();

      fireEvent.click(within(row("shop.2")).getByText("Delete"));
      await waitFor(() => expect(notice()?.textContent).toContain(": blog.7. "));
      fireEvent.click(within(row("blog.7")).getByText("Delete"));
      await waitFor(() => expect(document.querySelectorAll("[data-site]")).toHaveLength(1));
      await waitFor(() => expect(notice()).toBeNull());
    } finally {
      vi.useRealTimers();
    }
  });

  it("a failed restart after a stored switch says so and keeps the saved list", async () => {
    const { row, disk } = await show([site("1", "a.test")], { start_apache: () => Promise.reject("Port 8080 đang bận") });
    fireEvent.click(within(row("a.test")).getByRole("switch"));
    await waitFor(() =>
      expect(status()?.textContent).toBe("⚠️ Config saved but Apache restart failed: Port 8080 đang bận"),
    );
    expect(disk.disk[0].active).toBe(false);
    expect(row("a.test").getAttribute("data-active")).toBe("false");
  });

  it("deletes every site of the host name after a yes, nothing after a no", async () => {
    const ask = vi.fn(async () => false);
    const { m, row } = await show([site("1", "a.test"), site("2", "b.test"), site("3", "a.test")], {}, ask);
    fireEvent.click(within(row("a.test")).getByText("Delete"));
    await waitFor(() => expect(ask).toHaveBeenCalledTimes(1));
    expect(ask).toHaveBeenCalledWith(
      "Are you sure you want to delete Website 'a.test'?\nThis only removes the configuration, not the source code.",
      { title: "Confirm Delete", kind: "warning" },
    );
    expect(m.callsOf("sync_vhosts")).toHaveLength(0);
    ask.mockResolvedValue(true);
    fireEvent.click(within(row("a.test")).getByText("Delete"));
    await waitFor(() => expect(m.callsOf("sync_vhosts")).toHaveLength(1));
    expect((m.callsOf("sync_vhosts")[0].vhosts as Vhost[]).map((v) => v.id)).toEqual(["2"]);
  });

  it("starts and stops a site's tunnel, showing its address meanwhile", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const { m, row } = await show([site("1", "a.test"), site("2", "b.test")], {
      get_active_tunnels: { "b.test": "https://old.trycloudflare.com" },
      start_cloudflare_tunnel: ({ localHost }: Record<string, unknown>) =>
        localHost === "a.test" ? "https://a-b-c.trycloudflare.com" : Promise.reject("Timeout"),
      stop_cloudflare_tunnel: "Đã dừng Tunnel",
    });
    expect(within(row("b.test")).getByText("https://old.trycloudflare.com")).toBeTruthy();
    const tunnelButton = (host: string) => row(host).querySelector('[data-action="tunnel"]') as HTMLElement;
    expect(tunnelButton("a.test").getAttribute("title")).toBe("Start Cloudflare Tunnel");
    fireEvent.click(tunnelButton("a.test"));
    await waitFor(() => expect(within(row("a.test")).getByText("https://a-b-c.trycloudflare.com")).toBeTruthy());
    expect(m.callsOf("start_cloudflare_tunnel")).toEqual([{ localHost: "a.test", port: 8080 }]);
    expect(tunnelButton("a.test").getAttribute("title")).toBe("Stop Cloudflare Tunnel");
    fireEvent.click(tunnelButton("b.test"));
    await waitFor(() => expect(row("b.test").querySelector('[data-field="tunnel"]')).toBeNull());
    expect(m.callsOf("stop_cloudflare_tunnel")).toEqual([{ localHost: "b.test" }]);
    fireEvent.click(tunnelButton("b.test"));
    await waitFor(() => expect(alert).toHaveBeenCalledWith("Lỗi Start Tunnel: Timeout"));
  });

  it("opens the site, its folder and a terminal window", async () => {
    const { m, row } = await show([site("7", "a.test")], {
      open_in_os: null,
      "plugin:webview|create_webview_window": () => Promise.reject("window not allowed"),
    });
    fireEvent.click(row("a.test").querySelector('[data-action="open-site"]')!);
    fireEvent.click(row("a.test").querySelector('[data-action="open-folder"]')!);
    await waitFor(() => expect(m.callsOf("open_in_os")).toEqual([{ target: "http://a.test:8080" }, { target: "/srv/a.test" }]));
    fireEvent.click(row("a.test").querySelector('[data-action="open-terminal"]')!);
    await waitFor(() => expect(status()?.textContent).toBe("❌ Lỗi: window not allowed"));
    const win = m.callsOf("plugin:webview|create_webview_window")[0];
    expect(win).toMatchObject({
      url: "index.html?view=local_terminal&path=%2Fsrv%2Fa.test&title=a.test",
      title: "a.test - Terminal",
      width: 800,
      height: 500,
    });
    expect(String(win.label)).toMatch(/^local_terminal_7_\d+_[0-9a-z]{0,7}$/);
  });

  it.each([
    ["en", "Could not open http://a.test:8080: Lỗi mở trên Windows: xdg-open exited with 3"],
    ["vi", "Không mở được http://a.test:8080: Lỗi mở trên Windows: xdg-open exited with 3"],
    ["ja", "http://a.test:8080 を開けませんでした: Lỗi mở trên Windows: xdg-open exited with 3"],
  ])("says in %s that a site could not be opened in the browser", async (lang, said) => {
    const error = vi.spyOn(toast, "error");
    const { row } = await show([site("7", "a.test")], {
      open_in_os: () => Promise.reject("Lỗi mở trên Windows: xdg-open exited with 3"),
    });
    await act(async () => void (await i18n.changeLanguage(lang)));
    fireEvent.click(row("a.test").querySelector('[data-action="open-site"]')!);
    await waitFor(() => expect(error).toHaveBeenCalledWith(said));
  });

  it("changes the document root: stored, synchronised and Apache restarted in it", async () => {
    const { m, store } = await show([site("1", "a.test")]);
    fireEvent.click(screen.getByTestId("open-root"));
    const field = screen.getByTestId("root-path") as HTMLInputElement;
    expect(field.value).toBe("/home/u/didazidod/www");
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.click(screen.getByTestId("root-save"));
    expect(screen.getByTestId("root-dialog")).toBeTruthy();
    fireEvent.change(field, { target: { value: "/srv/www" } });
    fireEvent.click(screen.getByTestId("root-save"));
    await waitFor(() => expect(status()?.textContent).toBe("✅ Config saved and Apache restarted successfully!"));
    expect(store.getState().documentRoot).toBe("/srv/www");
    expect(localStorage.getItem(KEYS.docRoot)).toBe("/srv/www");
    expect(m.callsOf("sync_vhosts")[0]).toMatchObject({ documentRoot: "/srv/www", port: 8080 });
    expect(m.callsOf("start_apache")[0]).toMatchObject({ documentRoot: "/srv/www" });
    expect(localStorage.getItem(KEYS.lastVhostPort)).toBeNull();
  });

  it("shows the empty list when the opening calls fail", async () => {
    await show([], { get_vhosts: () => Promise.reject("x") });
    expect(screen.getByText("No websites configured yet.")).toBeTruthy();
    await act(async () => {});
  });
});

describe("Domains helpers", () => {
  it.each([
    ["a.test", 80, "http://a.test"],
    ["a.test", 8080, "http://a.test:8080"],
  ])("the address of %s on port %i is %s", (host, port, want) => {
    expect(siteAddress(host, port)).toBe(want);
  });

  it("appends a new site with the given id and changes an edited one in place", () => {
    const list = [site("1", "a.test")];
    expect(withSite(list, { editingId: null, hostname: " ", path: "/p", phpVersion: "" }, "9")).toEqual([
      list[0],
      { id: "9", hostname: " ", path: "/p", active: true, php_version: "" },
    ]);
    expect(withSite(list, { editingId: "1", hostname: "b.test", path: "/q", phpVersion: "8.2.7" }, "9")).toEqual([
      { ...list[0], hostname: "b.test", path: "/q", php_version: "8.2.7" },
    ]);
  });
});
