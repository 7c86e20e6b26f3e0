import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { ServerCredential } from "../../native/types";
import { installBridgeMock, type MockedCommand } from "../../test/bridgeMock";
import ServerVaultScreen from "./ServerVaultScreen";
import { exportFileName, maskUsername, sectionsOf } from "./vault";

const srv = (over: Partial<ServerCredential>): ServerCredential => ({
  id: "id-1",
  name: "Web",
  host: "10.0.0.1",
  port: 21,
  protocol: "ftp",
  username: "root",
  group: null,
  password: null,
  ssh_key: null,
  ...over,
});

function show(servers: ServerCredential[], groups: string[], overrides: Partial<Record<MockedCommand, unknown>> = {}) {
  const m = installBridgeMock();
  m.on("get_server_config", { servers, groups });
  for (const [cmd, v] of Object.entries(overrides)) m.on(cmd as MockedCommand, v);
  render(<ServerVaultScreen />);
  return m;
}

const row = (name: string) => document.querySelector(`[data-server="${name}"]`) as HTMLElement;
const click = (el: Element | null) => fireEvent.click(el!);
const type = (testId: string, value: string) => fireEvent.change(screen.getByTestId(testId), { target: { value } });
const sectionNames = () => [...document.querySelectorAll("[data-testid=section-name]")].map((e) => e.textContent);

describe("vault helpers", () => {
  it.each([
    ["root", "ro***"],
    ["ab", "ab"],
    ["", ""],
    ["đăng", "đă***"],
  ])("masks %j as %j", (name, shown) => expect(maskUsername(name)).toBe(shown));

  it("lists servers of unknown groups under the ungrouped section, in vault order", () => {
    const list = [srv({ id: "a", group: "Prod" }), srv({ id: "b", group: "Gone" }), srv({ id: "c", group: "" }), srv({ id: "d" })];
    expect(sectionsOf(list, ["Prod", "Empty"]).map((s) => [s.group, s.servers.map((x) => x.id)])).toEqual([
      ["Prod", ["a"]],
      ["Empty", []],
      [null, ["b", "c", "d"]],
    ]);
    expect(sectionsOf([srv({ group: "Prod" })], ["Prod"]).map((s) => s.group)).toEqual(["Prod"]);
  });

  it("proposes export names with whitespace runs folded", () => {
    expect(exportFileName(srv({ name: "My  VPS A" }))).toBe("server_My_VPS_A.json");
    expect(exportFileName(null)).toBe("varnoke_servers.json");
  });
});

describe("Server vault screen", () => {
  it("shows an empty vault and empty groups", async () => {
    show([], []);
    await screen.findByText("No servers saved yet.");
    expect(sectionNames()).toEqual([]);
    document.body.innerHTML = "";
    show([], ["Prod", "Dev"]);
    await waitFor(() => expect(sectionNames()).toEqual(["Prod", "Dev"]));
    expect(screen.getAllByText("Nhóm này chưa có máy chủ")).toHaveLength(2);
    expect(screen.getByText("No servers saved yet.")).toBeTruthy();
  });

  it("lists rows with masked users, protocol buttons, collapsible sections and an error toast when loading fails", async () => {
    show([srv({ name: "Box", protocol: "ssh", port: 22, group: "Prod" }), srv({ name: "Files", protocol: "sftp", username: "ab", group: "Old" })], ["Prod"]);
    await waitFor(() => expect(sectionNames()).toEqual(["Prod", "Ungrouped"]));
    expect(within(row("Box")).getByTestId("server-user").textContent).toBe("ro***");
    expect(within(row("Files")).getByTestId("server-user").textContent).toBe("ab");
    expect(row("Box").textContent).toContain("10.0.0.1:22");
    expect(row("Box").querySelector("[data-action=open-ssh]")).not.toBeNull();
    expect(row("Box").querySelector("[data-action=open-ftp]")).toBeNull();
    expect(row("Files").querySelector("[data-action=open-ftp]")).not.toBeNull();
    expect(document.querySelectorAll('[data-section="Ungrouped"] [data-action=group-menu]')).toHaveLength(0);
    click(document.querySelector('[data-section="Prod"]'));
    expect(row("Box")).toBeNull();
    click(document.querySelector('[data-section="Prod"]'));
    expect(row("Box")).not.toBeNull();

    document.body.innerHTML = "";
    show([], [], { get_server_config: () => Promise.reject("bad") });
    await screen.findByText("Error loading server list");
  });

  it("says where an unreadable vault file was set aside", async () => {
    const path = "/home/u/.local/share/v/servers.json.corrupt-20260101-000000";
    show([], [], { get_server_config: { servers: [], groups: [], setAside: path } });
    await screen.findByText(`The saved server list could not be read. It was set aside as "${path}" and the list starts empty.`);
    expect(screen.getByText("No servers saved yet.")).toBeTruthy();
  });

  it("adds a server: validation, the port following the protocol, and the add call", async () => {
    const m = show([], ["Prod"], { add_server: "ok" });
    await screen.findByText("No servers saved yet.");
    click(document.querySelector("[data-action=add-server]"));
    expect(screen.getByText("Add New Server")).toBeTruthy();
    expect((screen.getByTestId("server-username") as HTMLInputElement).value).toBe("root");
    expect((screen.getByTestId("server-password") as HTMLInputElement).placeholder).toBe("********");
    click(screen.getByTestId("server-save"));
    await screen.findByText("Please enter all required information!");
    expect(m.callsOf("add_server")).toEqual([]);

    type("server-protocol", "sftp");
    expect((screen.getByTestId("server-port") as HTMLInputElement).value).toBe("22");
    type("server-protocol", "ftp");
    expect((screen.getByTestId("server-port") as HTMLInputElement).value).toBe("21");
    type("server-name", "Shop");
    type("server-host", "shop.example");
    type("server-group", "Prod");
    click(screen.getByTestId("server-save"));
    await screen.findByText("Server added successfully");
    expect(m.callsOf("add_server")).toEqual([
      { server: { id: "", name: "Shop", host: "shop.example", port: 21, protocol: "ftp", username: "root", group: "Prod", password: "" } },
    ]);
    await waitFor(() => expect(screen.queryByTestId("server-form")).toBeNull());
    expect(m.callsOf("get_server_config")).toHaveLength(2);
  });

  it("edits a server without sending or showing a password; a failed save keeps the form", async () => {
    let fails = true;
    const m = show([srv({ id: "s9", name: "Box", port: 2222, protocol: "ftp", group: "Prod" })], ["Prod"], {
      update_server: () => (fails ? Promise.reject("Không tìm thấy máy chủ") : "ok"),
      test_server_connection: "Kết nối SFTP thành công!",
    });
    await screen.findByText("Box");
    click(row("Box").querySelector("[data-action=edit]"));
    expect(screen.getByText("Edit Server")).toBeTruthy();
    const pw = screen.getByTestId("server-password") as HTMLInputElement;
    expect(pw.value).toBe("");
    expect(pw.placeholder).toBe("(Keep unchanged)");
    type("server-protocol", "sftp");
    expect((screen.getByTestId("server-port") as HTMLInputElement).value).toBe("2222");

    click(screen.getByTestId("server-test"));
    await screen.findByText("Kết nối SFTP thành công!");
    expect(m.callsOf("test_server_connection")).toEqual([{ id: "s9", host: "10.0.0.1", port: 2222, protocol: "sftp", username: "root" }]);

    click(screen.getByTestId("server-save"));
    await screen.findByText("Không tìm thấy máy chủ");
    expect(screen.getByTestId("server-form")).toBeTruthy();
    fails = false;
    type("server-group", "");
    click(screen.getByTestId("server-save"));
    await screen.findByText("Updated successfully");
    expect(m.callsOf("update_server")[1]).toEqual({ id: "s9", name: "Box", host: "10.0.0.1", port: 2222, protocol: "sftp", username: "root" });
  });

  it("tests a new server with the typed password and shows a failure for five seconds", async () => {
    const m = show([], [], { test_server_connection: () => Promise.reject("Sai Username/Password SSH: denied") });
    await screen.findByText("No servers saved yet.");
    click(document.querySelector("[data-action=add-server]"));
    type("server-username", "");
    click(screen.getByTestId("server-test"));
    await screen.findByText("Please enter Host and Username to test!");
    type("server-host", "h");
    type("server-username", "u");
    type("server-password", "pw");
    click(screen.getByTestId("server-test"));
    await screen.findByText("Connection failed: Sai Username/Password SSH: denied");
    expect(m.callsOf("test_server_connection")).toEqual([{ host: "h", port: 21, protocol: "ftp", username: "u", password: "pw" }]);
  });

  it("deletes a server after the question", async () => {
    let answer = false;
    const m = show([srv({ id: "x1", name: "Old box" })], [], { "plugin:dialog|ask": () => answer, delete_server: "ok" });
    await screen.findByText("Old box");
    click(row("Old box").querySelector("[data-action=delete]"));
    await waitFor(() => expect(m.callsOf("plugin:dialog|ask")).toHaveLength(1));
    expect(m.callsOf("plugin:dialog|ask")[0]).toEqual({
      message: "Are you sure you want to delete connection 'Old box'?",
      title: "Confirm Delete",
      kind: "warning",
    });
    expect(m.callsOf("delete_server")).toEqual([]);
    answer = true;
    click(row("Old box").querySelector("[data-action=delete]"));
    await screen.findByText("Deleted");
    expect(m.callsOf("delete_server")).toEqual([{ id: "x1" }]);
  });

  it("creates, renames and deletes groups", async () => {
    const m = show([], ["Prod"], {
      add_group: (a: Record<string, unknown>) => (a.name === "Prod" ? Promise.reject("Nhóm đã tồn tại") : "ok"),
      rename_group: "ok",
      delete_group: "ok",
      "plugin:dialog|ask": true,
    });
    await waitFor(() => expect(sectionNames()).toEqual(["Prod"]));
    click(document.querySelector("[data-action=create-group]"));
    const confirm = () => screen.getByTestId("group-confirm") as HTMLButtonElement;
    type("group-name", "   ");
    expect(confirm().disabled).toBe(true);
    type("group-name", " Prod ");
    click(confirm());
    await screen.findByText("Nhóm đã tồn tại");
    expect(screen.getByTestId("group-dialog")).toBeTruthy();
    type("group-name", " Dev ");
    fireEvent.keyDown(screen.getByTestId("group-name"), { key: "Enter" });
    await screen.findByText("Group added");
    expect(m.callsOf("add_group")).toEqual([{ name: "Prod" }, { name: "Dev" }]);
    expect(screen.queryByTestId("group-dialog")).toBeNull();

    click(document.querySelector('[data-section="Prod"] [data-action=group-menu]'));
    click(screen.getByTestId("group-menu").querySelector("[data-action=rename-group]"));
    expect((screen.getByTestId("group-name") as HTMLInputElement).value).toBe("Prod");
    expect(confirm().disabled).toBe(true);
    type("group-name", "Prod ");
    expect(confirm().disabled).toBe(true);
    type("group-name", "Live");
    click(confirm());
    await screen.findByText("Group renamed");
    expect(m.callsOf("rename_group")).toEqual([{ oldGroupName: "Prod", newGroupName: "Live" }]);

    click(document.querySelector('[data-section="Prod"] [data-action=group-menu]'));
    expect(screen.getByTestId("group-menu")).toBeTruthy();
    fireEvent.click(document.body);
    expect(screen.queryByTestId("group-menu")).toBeNull();
    click(document.querySelector('[data-section="Prod"] [data-action=group-menu]'));
    click(screen.getByTestId("group-menu").querySelector("[data-action=delete-group]"));
    await screen.findByText("Group deleted");
    expect(m.callsOf("plugin:dialog|ask")[0].message).toBe('Are you sure you want to delete group "Prod"? Servers will be moved to "Ungrouped".');
    expect(m.callsOf("delete_group")).toEqual([{ name: "Prod" }]);
  });

  it("exports the vault under a master password through the save dialog", async () => {
    let savePath: string | null = null;
    const m = show([srv({ name: "My  VPS A" })], [], {
      export_servers_encrypted: "SEALED",
      "plugin:dialog|save": () => savePath,
      write_text_file: null,
    });
    await waitFor(() => expect(row("My  VPS A")).not.toBeNull());
    click(row("My  VPS A").querySelector("[data-action=export]"));
    expect(screen.getByText("Encryption Password")).toBeTruthy();
    click(screen.getByTestId("master-confirm"));
    await screen.findAllByText("Enter a Master Password to protect your data");
    expect(screen.getByTestId("master-dialog")).toBeTruthy();
    type("master-password", "m4ster");
    click(screen.getByTestId("master-confirm"));
    await waitFor(() => expect(m.callsOf("plugin:dialog|save")).toHaveLength(1));
    expect(m.callsOf("export_servers_encrypted")).toEqual([{ password: "m4ster" }]);
    expect(m.callsOf("plugin:dialog|save")[0]).toEqual({ filters: [{ name: "JSON", extensions: ["json"] }], defaultPath: "server_My_VPS_A.json" });
    expect(m.callsOf("write_text_file")).toEqual([]);

    savePath = "/tmp/all.json";
    click(document.querySelector("[data-action=export-all]"));
    type("master-password", "m4ster");
    fireEvent.keyDown(screen.getByTestId("master-password"), { key: "Enter" });
    await screen.findByText("Updated successfully");
    expect(m.callsOf("plugin:dialog|save")[1].defaultPath).toBe("varnoke_servers.json");
    expect(m.callsOf("write_text_file")).toEqual([{ path: "/tmp/all.json", content: "SEALED" }]);
  });

  it("imports an export file and reports a wrong master password", async () => {
    let wrong = true;
    const m = show([], [], {
      "plugin:dialog|open": "/tmp/in.json",
      read_text_file: "SEALED",
      import_servers_encrypted: () => (wrong ? Promise.reject("Sai Mật khẩu Master hoặc dữ liệu không hợp lệ") : "Đã import thành công 2 máy chủ"),
    });
    await screen.findByText("No servers saved yet.");
    click(document.querySelector("[data-action=import]"));
    await screen.findByText("Configuration Encryption");
    expect(m.callsOf("plugin:dialog|open")).toEqual([{ multiple: false, filters: [{ name: "JSON", extensions: ["json"] }] }]);
    click(screen.getByTestId("master-confirm"));
    expect(screen.getByTestId("master-dialog")).toBeTruthy();
    type("master-password", "bad");
    click(screen.getByTestId("master-confirm"));
    await screen.findByText("Import error: Sai Mật khẩu Master hoặc dữ liệu không hợp lệ");
    wrong = false;
    click(document.querySelector("[data-action=import]"));
    await screen.findByTestId("master-dialog");
    type("master-password", "good");
    click(screen.getByTestId("master-confirm"));
    await screen.findByText("Đã import thành công 2 máy chủ");
    expect(m.callsOf("import_servers_encrypted")[1]).toEqual({ encryptedData: "SEALED", password: "good" });
    expect(m.callsOf("read_text_file")).toEqual([{ path: "/tmp/in.json" }, { path: "/tmp/in.json" }]);
    expect(m.callsOf("get_server_config")).toHaveLength(2);
  });

  it("opens the SSH terminal and the file manager windows", async () => {
    const m = show([srv({ id: "u1", name: "My box", host: "h.example", protocol: "ssh" }), srv({ id: "u2", name: "Files", protocol: "sftp" })], [], {
      "plugin:webview|create_webview_window": null,
    });
    await screen.findByText("My box");
    click(row("My box").querySelector("[data-action=open-ssh]"));
    click(row("Files").querySelector("[data-action=open-ftp]"));
    const wins = m.callsOf("plugin:webview|create_webview_window");
    expect(wins[0]).toMatchObject({
      url: "/?view=ssh_terminal&serverId=u1&serverName=My%20box&serverHost=h.example",
      title: "My box - h.example",
      width: 1000,
      height: 650,
      center: true,
      decorations: false,
    });
    expect(String(wins[0].label)).toMatch(/^ssh_terminal_u1_\d+_[0-9a-z]{0,7}$/);
    expect(wins[1]).toMatchObject({ url: "/?view=ftp_client&serverId=u2&serverName=Files&serverHost=10.0.0.1", width: 1200, height: 800 });
  });
});
