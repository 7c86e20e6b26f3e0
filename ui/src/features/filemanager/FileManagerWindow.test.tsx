import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { FileEntry } from "../../native/types";
import { installBridgeMock, type MockedCommand } from "../../test/bridgeMock";
import { pushLog, type LogRecord } from "./activity";
import FileManagerWindow from "./FileManagerWindow";
import { lastLocalPathKey } from "./usePane";
import { downloadTarget, formatSize, isLocalRoot, localChild, localParent, remoteParent } from "./paths";

const dir = (path: string): FileEntry => ({ name: path.split(/[\\/]/).pop()!, path, isDir: true, size: 0, lastModified: 0 });
const file = (path: string, size = 10): FileEntry => ({ name: path.split("/").pop()!, path, isDir: false, size, lastModified: 1700000000 });

type Tree = Record<string, FileEntry[]>;

function show(local: Tree, remote: Tree, overrides: Partial<Record<MockedCommand, unknown>> = {}) {
  const m = installBridgeMock();
  const lister = (tree: Tree) => (a: Record<string, unknown>) => {
    const p = String(a.path);
    return p in tree ? tree[p] : Promise.reject(`No such folder: ${p}`);
  };
  m.on("list_local_dir", lister(local)).on("list_remote_dir", lister(remote));
  for (const [cmd, v] of Object.entries(overrides)) m.on(cmd as MockedCommand, v);
  render(<FileManagerWindow serverId="s1" serverName="Shop" serverHost="ftp.shop" />);
  return m;
}

const pane = (side: "local" | "remote") => document.querySelector(`[data-pane="${side}"]`) as HTMLElement;
const entry = (side: "local" | "remote", name: string) => pane(side).querySelector(`[data-entry="${name}"]`) as HTMLElement;
const act_ = (side: "local" | "remote", action: string) => fireEvent.click(pane(side).querySelector(`[data-action="${action}"]`)!);
const logLines = () => [...document.querySelectorAll("[data-log]")].map((e) => `${e.getAttribute("data-log")}:${e.textContent!.replace(/^\[[^\]]*\] /, "")}`);
const localField = () => (screen.getByTestId("local-path") as HTMLInputElement).value;
const remoteField = () => (screen.getByTestId("remote-path") as HTMLInputElement).value;

describe("file manager paths", () => {
  it.each([
    [0, "--"],
    [512, "512 B"],
    [1536, "1.5 KB"],
    [1048576, "1 MB"],
    [5 * 1024 ** 4, "5120 GB"],
  ])("shows %d bytes as %j", (n, text) => expect(formatSize(n)).toBe(text));

  it("treats only the empty path, / and a bare drive as local roots", () => {
    expect(["", "/", "C:/", "C:\\", "C:"].map(isLocalRoot)).toEqual([true, true, true, true, true]);
    expect(["/ab", "/a", "/home"].map(isLocalRoot)).toEqual([false, false, false]);
  });

  it.each([
    ["/home/u", "/home"],
    ["/ab", "/"],
    ["/a\\b/c", "/a\\b"],
    ["C:\\Users", "C:\\"],
    ["C:\\Users\\me", "C:\\Users"],
  ])("goes up from %j to %j", (from, to) => expect(localParent(from)).toBe(to));

  it("joins children and targets with the right separator", () => {
    expect(localChild("/home", "www")).toBe("/home/www");
    expect(localChild("/", "www")).toBe("/www");
    expect(localChild("/a\\b", "c")).toBe("/a\\b/c");
    expect(localChild("C:\\x", "y")).toBe("C:\\x\\y");
    expect(downloadTarget("", "a.txt")).toBe("/a.txt");
    expect(downloadTarget("/srv/", "a.txt")).toBe("/srv/a.txt");
    expect(remoteParent("/a/b/")).toBe("/a");
    expect(remoteParent("/a")).toBe("/");
  });
});

describe("File manager window", () => {
  it("opens on the remembered folder; a missing one shows an error and Refresh lists the root", async () => {
    localStorage.setItem(lastLocalPathKey("s1"), "/gone");
    const m = show({ "": [dir("/etc")] }, { "/": [file("/index.php", 1536)] });
    await screen.findByText("Error reading Local: No such folder: /gone");
    expect(localField()).toBe("Root Drive");
    await waitFor(() => expect(entry("remote", "index.php")).not.toBeNull());
    expect(entry("remote", "index.php").textContent).toContain("1.5 KB");
    expect(m.callsOf("list_remote_dir")).toEqual([{ serverId: "s1", path: "/" }]);
    expect(screen.getByText("Shop - ftp.shop")).toBeTruthy();

    act_("local", "refresh");
    await waitFor(() => expect(entry("local", "etc")).not.toBeNull());
    expect(localStorage.getItem(lastLocalPathKey("s1"))).toBe("");
    expect(pane("local").querySelector("[data-up]")).toBeNull();
    expect(logLines()).toContain("info:Reading Local: Root");
    expect(logLines()).toContain("error:Error reading Local: No such folder: /gone");
  });

  it("walks both panes with Sync Browsing and turns it off past its first pair", async () => {
    localStorage.setItem(lastLocalPathKey("s1"), "/home/u");
    show({ "/home/u": [dir("/home/u/www")], "/home/u/www": [], "/home": [dir("/home/u")] }, { "/": [dir("/www")], "/www": [] });
    await waitFor(() => expect(entry("local", "www")).not.toBeNull());
    act_("remote", "sync");
    await screen.findByText("Auto-sync browsing enabled");
    fireEvent.doubleClick(entry("local", "www"));
    await waitFor(() => expect(remoteField()).toBe("/www"));
    expect(localField()).toBe("/home/u/www");

    act_("local", "up");
    await waitFor(() => expect(remoteField()).toBe("/"));
    expect(localField()).toBe("/home/u");

    act_("local", "up");
    await screen.findByText("Reached sync root. Sync disabled.");
    await waitFor(() => expect(localField()).toBe("/home"));
    expect(remoteField()).toBe("/");
    expect(logLines()).toContain("info:Sync disabled because returned to root");
    expect(pane("remote").querySelector('[data-action="sync"]')!.className).not.toContain("bg-indigo-600");
  });

  it("uploads the selected files one by one, skips folders, logs a failure and lists the server again", async () => {
    localStorage.setItem(lastLocalPathKey("s1"), "/w");
    const m = show(
      { "/w": [dir("/w/a"), dir("/w/b"), file("/w/x.txt"), file("/w/y.txt")] },
      { "/": [] },
      { upload_file: (a: Record<string, unknown>) => (a.localPath === "/w/y.txt" ? Promise.reject("Lỗi Auth: denied") : "ok") },
    );
    await waitFor(() => expect(entry("local", "a")).not.toBeNull());
    act_("local", "upload");
    await screen.findByText("Please select local file(s) to upload");

    fireEvent.click(entry("local", "a"));
    fireEvent.click(entry("local", "b"), { ctrlKey: true });
    fireEvent.click(entry("local", "x.txt"), { ctrlKey: true });
    act_("local", "upload");
    await screen.findByText("Uploaded x.txt");
    expect(screen.getByText("Skipping directory a (In development)")).toBeTruthy();
    expect(screen.getByText("Skipping directory b (In development)")).toBeTruthy();
    expect(m.callsOf("upload_file")).toEqual([{ serverId: "s1", localPath: "/w/x.txt", remotePath: "/x.txt" }]);
    await waitFor(() => expect(m.callsOf("list_remote_dir")).toHaveLength(2));
    expect(entry("local", "x.txt").getAttribute("data-selected")).toBe("false");

    fireEvent.click(entry("local", "y.txt"));
    act_("local", "upload");
    await screen.findByText("Upload error: Lỗi Auth: denied");
    expect(logLines()[0]).toMatch(/^info:Reading Remote: \/$/);
    expect(logLines()).toContain("error:Upload error: Lỗi Auth: denied");
    expect(m.callsOf("list_remote_dir")).toHaveLength(3);
    expect(entry("local", "y.txt").getAttribute("data-selected")).toBe("true");
  });

  it("downloads into the root when the local path is empty", async () => {
    const m = show({ "": [] }, { "/": [file("/r.txt")] }, { download_file: "ok" });
    await waitFor(() => expect(entry("remote", "r.txt")).not.toBeNull());
    fireEvent.click(entry("remote", "r.txt"));
    act_("remote", "download");
    await screen.findByText("Downloaded r.txt");
    expect(m.callsOf("download_file")).toEqual([{ serverId: "s1", remotePath: "/r.txt", localPath: "/r.txt" }]);
    expect(logLines()).toContain("success:Download successful: r.txt");
  });

  it("deletes remote items after the question through the context menu, and re-lists on failure", async () => {
    let yes = false;
    const m = show({ "": [] }, { "/": [dir("/old"), file("/k.txt")] }, {
      "plugin:dialog|ask": () => yes,
      delete_remote: (a: Record<string, unknown>) => (a.path === "/old" ? Promise.reject("550 not empty") : "ok"),
    });
    await waitFor(() => expect(entry("remote", "old")).not.toBeNull());
    fireEvent.click(entry("remote", "old"));
    fireEvent.contextMenu(entry("remote", "k.txt"));
    expect(screen.getByTestId("menu-header").textContent).toBe("Selected 1 items");
    fireEvent.click(document.body);
    expect(screen.queryByTestId("context-menu")).toBeNull();
    fireEvent.click(entry("remote", "old"), { ctrlKey: true });
    fireEvent.contextMenu(entry("remote", "old"));
    expect(screen.getByTestId("menu-header").textContent).toBe("Selected 2 items");
    fireEvent.click(within(screen.getByTestId("context-menu")).getByText("Delete"));
    await waitFor(() => expect(m.callsOf("plugin:dialog|ask")).toHaveLength(1));
    expect(m.callsOf("plugin:dialog|ask")[0]).toEqual({
      message: "Are you sure you want to delete 2 selected Remote items?",
      title: "Confirm Deletion",
      kind: "warning",
    });
    expect(m.callsOf("delete_remote")).toEqual([]);

    yes = true;
    act_("remote", "delete");
    await waitFor(() => expect(m.callsOf("delete_remote")).toEqual([{ serverId: "s1", path: "/k.txt" }, { serverId: "s1", path: "/old" }]));
    await waitFor(() => expect(logLines()).toContain("error:Delete error: 550 not empty"));
    expect(logLines()).toContain("success:Deleted successfully: /k.txt");
    await waitFor(() => expect(m.callsOf("list_remote_dir")).toHaveLength(2));
  });

  it("creates a remote folder under the typed remote path", async () => {
    const m = show({ "": [] }, { "/": [], "/pub": [] }, { create_remote_dir: "ok" });
    await waitFor(() => expect(m.callsOf("list_remote_dir")).toHaveLength(1));
    fireEvent.change(screen.getByTestId("remote-path"), { target: { value: "/pub" } });
    vi.spyOn(window, "prompt").mockReturnValueOnce("").mockReturnValueOnce("new");
    act_("remote", "new-folder");
    expect(m.callsOf("create_remote_dir")).toEqual([]);
    act_("remote", "new-folder");
    await screen.findByText("Directory created");
    expect(m.callsOf("create_remote_dir")).toEqual([{ serverId: "s1", path: "/pub/new" }]);
    expect(m.callsOf("list_remote_dir")).toEqual([{ serverId: "s1", path: "/" }, { serverId: "s1", path: "/pub" }]);
  });

  it("keeps a path typed while the folder before is listed, and drops a listing a later one overtook", async () => {
    // Each remote listing waits until the test answers it.
    const pending: ((entries: FileEntry[]) => void)[] = [];
    show({ "": [] }, {}, { list_remote_dir: () => new Promise((r) => pending.push(r)) });
    await waitFor(() => expect(pending).toHaveLength(1));
    fireEvent.change(screen.getByTestId("remote-path"), { target: { value: "/srv/www" } });
    await act(async () => pending[0]([file("/root.txt")]));
    expect(remoteField()).toBe("/srv/www");
    expect(entry("remote", "root.txt")).toBeTruthy();

    fireEvent.keyDown(screen.getByTestId("remote-path"), { key: "Enter" });
    await waitFor(() => expect(pending).toHaveLength(2));
    act_("remote", "refresh");
    await waitFor(() => expect(pending).toHaveLength(3));
    await act(async () => pending[2]([file("/srv/www/new.txt")]));
    await act(async () => pending[1]([file("/srv/www/old.txt")]));
    expect(entry("remote", "new.txt")).toBeTruthy();
    expect(entry("remote", "old.txt")).toBeNull();
    expect(remoteField()).toBe("/srv/www");
  });

  it("selects all entries of the active pane with Ctrl+A, but not from the path field", async () => {
    show({ "": [file("/a"), file("/b")] }, { "/": [file("/r1"), file("/r2")] });
    await waitFor(() => expect(entry("remote", "r2")).not.toBeNull());
    fireEvent.mouseDown(pane("remote"));
    fireEvent.keyDown(screen.getByTestId("remote-path"), { key: "a", ctrlKey: true });
    expect(pane("remote").querySelectorAll('[data-selected="true"]')).toHaveLength(0);
    fireEvent.keyDown(document.body, { key: "A", ctrlKey: true });
    expect(pane("remote").querySelectorAll('[data-selected="true"]')).toHaveLength(2);
    expect(pane("local").querySelectorAll('[data-selected="true"]')).toHaveLength(0);
  });

  it("keeps the newest 100 log records and clears them", async () => {
    let logs: LogRecord[] = [];
    for (let i = 0; i < 150; i++) logs = pushLog(logs, { time: new Date(), message: `m${i}`, kind: "info" });
    expect(logs).toHaveLength(100);
    expect([logs[0].message, logs[99].message]).toEqual(["m149", "m50"]);

    show({ "": [] }, { "/": [] });
    await waitFor(() => expect(logLines().length).toBe(2));
    fireEvent.click(document.querySelector('[data-action="clear-log"]')!);
    expect(screen.getByText("No activity logs yet.")).toBeTruthy();
  });

  it("closes its window from the title bar", async () => {
    const m = show({ "": [] }, { "/": [] }, { "plugin:window|close": null });
    fireEvent.click(document.querySelector('[data-action="close"]')!);
    await waitFor(() => expect(m.callsOf("plugin:window|close").length).toBeGreaterThan(0));
  });
});
