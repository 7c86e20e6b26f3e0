import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { DatabaseInfo } from "../../native/types";
import { installBridgeMock, type BridgeMock } from "../../test/bridgeMock";
import MysqlDatabasePage from "./MysqlDatabasePage";
import { backupFileName } from "./useMysqlActions";

const db = (name: string, table_count = 1): DatabaseInfo => ({ name, table_count, size_mb: 0.5 });
const V = "10.11.6";
type Args = Record<string, unknown>;

/** A native side holding `names`: drop and rename change what get_databases answers. */
function server(names: string[], m: BridgeMock = installBridgeMock()) {
  const state = { names: [...names] };
  m.on("get_databases", () => state.names.map((n) => db(n)));
  m.on("drop_database", ({ dbName }: Args) => {
    state.names = state.names.filter((n) => n !== dbName);
    return `Đã xóa Database '${dbName}' thành công!`;
  });
  m.on("plugin:dialog|ask", true);
  m.on("plugin:dialog|message", null);
  return { m, state };
}

async function show(names: string[], running = true, m?: BridgeMock) {
  const s = server(names, m);
  const toggle = vi.fn();
  render(<MysqlDatabasePage isMysqlRunning={running} mysqlVersion={V} onToggleService={toggle} />);
  if (running && names.length > 0) await screen.findByTestId("db-table");
  return { ...s, toggle };
}

const status = () => screen.queryByTestId("db-status")?.textContent;
const row = (name: string) => [...document.querySelectorAll("[data-db]")].find((r) => r.getAttribute("data-db") === name) as HTMLElement;
const act = (name: string, action: string) => fireEvent.click(within(row(name)).getByText((_, el) => el?.getAttribute("data-action") === action));

describe("MySQL database page", () => {
  it("with MySQL stopped asks nothing and offers only the migration", async () => {
    const { m } = await show(["shop"], false);
    expect(status()).toBe("⚠️ Please Start MySQL on the main dashboard to manage Databases.");
    expect(screen.queryByTestId("db-status")?.getAttribute("data-tone")).toBe("error");
    expect(m.callsOf("get_databases")).toHaveLength(0);
    expect(screen.getByTestId("open-migration")).toBeTruthy();
    expect(screen.queryByTestId("open-create-db")).toBeNull();
    expect(screen.queryByTestId("open-root-password")).toBeNull();
    expect(screen.getByTestId("mysql-off").textContent).toContain("MySQL is currently off");
  });

  it("shows a failed load in the status line", async () => {
    const m = installBridgeMock();
    server([], m);
    m.on("get_databases", () => Promise.reject("Access denied for user 'root'@'localhost'"));
    render(<MysqlDatabasePage isMysqlRunning mysqlVersion="" onToggleService={vi.fn()} />);
    await waitFor(() => expect(status()).toBe("❌ Connection error: Access denied for user 'root'@'localhost'"));
    expect(m.callsOf("get_databases")).toEqual([{ version: "" }]);
  });

  it("selects only the visible names with the header box, and counts them", async () => {
    await show(["shop", "blog", "shop_old"]);
    fireEvent.click(within(row("blog")).getByTestId("select-db"));
    fireEvent.change(screen.getByTestId("db-search"), { target: { value: "SH" } });
    expect(screen.getByTestId("db-total").textContent).toBe("Total: 2 DBs");
    const header = screen.getByTestId("select-visible") as HTMLInputElement;
    expect(header.checked).toBe(false);
    fireEvent.click(header);
    expect(screen.getByTestId("delete-selected").textContent).toBe("Delete Selected (3)");
    fireEvent.click(header);
    expect(screen.getByTestId("delete-selected").textContent).toBe("Delete Selected (1)");
    fireEvent.change(screen.getByTestId("db-search"), { target: { value: "zzz" } });
    expect(screen.getByTestId("db-total").textContent).toBe("Total: 0 DBs");
    expect((screen.getByTestId("select-visible") as HTMLInputElement).checked).toBe(false);
  });

  it("bulk delete goes on past a failure, counts the deletions and empties the selection", async () => {
    const { m } = await show(["a", "b", "c"]);
    m.on("drop_database", ({ dbName }: Args) => (dbName === "b" ? Promise.reject("ERROR 1010") : `ok ${dbName}`));
    for (const n of ["c", "a", "b"]) fireEvent.click(within(row(n)).getByTestId("select-db"));
    fireEvent.click(screen.getByTestId("delete-selected"));
    await waitFor(() => expect(status()).toBe("Successfully deleted 2 Databases!"));
    expect(m.callsOf("drop_database").map((a) => a.dbName)).toEqual(["c", "a", "b"]);
    expect(m.callsOf("plugin:dialog|ask")[0].message).toBe("Are you sure you want to permanently delete 3 selected Databases?");
    expect([...document.querySelectorAll("[data-db]")].map((r) => r.getAttribute("data-db"))).toEqual(["b"]);
    expect(screen.queryByTestId("delete-selected")).toBeNull();
    // The list is not read again after a bulk delete.
    expect(m.callsOf("get_databases")).toHaveLength(1);
  });

  it("backs up to the chosen path and names the file by the UTC date", async () => {
    // 23:30 on 1 March at UTC-5 is already 2 March in UTC.
    expect(backupFileName("shop", new Date("2024-03-01T23:30:00-05:00"))).toBe("shop_20240302.sql.gz");
    const { m } = await show(["shop"]);
    m.on("plugin:dialog|save", "/home/u/shop.sql.gz").on("export_database", "Backup thành công!");
    act("shop", "export");
    await waitFor(() => expect(status()).toBe("✅ Backup thành công!"));
    const save = m.callsOf("plugin:dialog|save")[0];
    expect(save.title).toBe("Backup Database: shop");
    expect(save.filters).toEqual([{ name: "GZIP SQL Dump", extensions: ["sql.gz", "gz"] }]);
    expect(String(save.defaultPath)).toMatch(/^shop_\d{8}\.sql\.gz$/);
    expect(m.callsOf("export_database")).toEqual([{ version: V, dbName: "shop", savePath: "/home/u/shop.sql.gz" }]);
    await waitFor(() =>
      expect(m.callsOf("plugin:dialog|message")).toEqual([{ message: "Safely backed up at:\n/home/u/shop.sql.gz", title: "Success", kind: "info" }]),
    );
  });

  it("a failed import shows the error and reads the list again", async () => {
    const { m } = await show(["shop"]);
    m.on("plugin:dialog|open", "/tmp/x.sql").on("import_database", () => Promise.reject("Lỗi Import. Vui lòng kiểm tra định dạng file hoặc cấu trúc dữ liệu!"));
    act("shop", "import");
    await waitFor(() => expect(status()).toBe("❌ Restore error: Lỗi Import. Vui lòng kiểm tra định dạng file hoặc cấu trúc dữ liệu!"));
    expect(m.callsOf("plugin:dialog|open")[0].filters).toEqual([{ name: "Database Dump", extensions: ["sql", "sql.gz", "gz"] }]);
    await waitFor(() => expect(m.callsOf("get_databases")).toHaveLength(2));
    expect(m.callsOf("plugin:dialog|message")).toHaveLength(0);
  });

  it("deletes one database after the question, and nothing on No", async () => {
    const { m } = await show(["shop", "blog"]);
    m.on("plugin:dialog|ask", false);
    act("shop", "delete");
    await waitFor(() => expect(m.callsOf("plugin:dialog|ask")).toHaveLength(1));
    expect(m.callsOf("drop_database")).toHaveLength(0);
    m.on("plugin:dialog|ask", true);
    act("shop", "delete");
    await waitFor(() => expect(status()).toBe("✅ Đã xóa Database 'shop' thành công!"));
    expect(row("shop")).toBeUndefined();
  });

  it("renames with its Vietnamese status lines and keeps the dialog open on a refusal", async () => {
    const { m, state } = await show(["shop"]);
    m.on("rename_database", ({ newName }: Args) => Promise.reject(`Tên Database không hợp lệ hoặc chứa ký tự cấm! ${newName}`));
    act("shop", "rename");
    const submit = screen.getByTestId("rename-db-submit") as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    fireEvent.change(screen.getByTestId("rename-db-name"), { target: { value: "sh;op" } });
    fireEvent.click(submit);
    await waitFor(() => expect(status()).toBe("❌ Lỗi đổi tên: Tên Database không hợp lệ hoặc chứa ký tự cấm! sh;op"));
    expect(screen.getByTestId("rename-db-dialog")).toBeTruthy();

    m.on("rename_database", ({ oldName, newName }: Args) => {
      state.names = [String(newName)];
      return `Đổi tên ${oldName} thành ${newName} thành công!`;
    });
    fireEvent.change(screen.getByTestId("rename-db-name"), { target: { value: "store" } });
    fireEvent.click(submit);
    await waitFor(() => expect(status()).toBe("✅ Đổi tên shop thành store thành công!"));
    expect(m.callsOf("rename_database").at(-1)).toEqual({ version: V, oldName: "shop", newName: "store" });
    expect(screen.queryByTestId("rename-db-dialog")).toBeNull();
    await waitFor(() => expect(row("store")).toBeTruthy());
  });

  it("creates with the name as typed, refuses bad names and shows the native refusal", async () => {
    const { m } = await show(["shop"]);
    m.on("create_database", ({ dbName }: Args) => (dbName === "taken" ? Promise.reject("ERROR 1007 (HY000): database exists") : `Đã tạo Database '${dbName}' thành công!`));
    fireEvent.click(screen.getByTestId("open-create-db"));
    const name = screen.getByTestId("create-db-name");
    fireEvent.change(name, { target: { value: "bad name" } });
    fireEvent.click(screen.getByTestId("create-db-submit"));
    expect(screen.getByTestId("create-db-error").textContent).toBe(
      "Database name must only contain letters, numbers, and underscores! (a-z, 0-9, _, -, .)",
    );
    fireEvent.change(name, { target: { value: "taken" } });
    expect(screen.queryByTestId("create-db-error")).toBeNull();
    fireEvent.click(screen.getByTestId("create-db-submit"));
    await waitFor(() => expect(screen.getByTestId("create-db-error").textContent).toBe("ERROR 1007 (HY000): database exists"));
    fireEvent.change(name, { target: { value: "my-db.1" } });
    fireEvent.keyDown(name, { key: "Enter" });
    await waitFor(() => expect(screen.queryByTestId("create-db-dialog")).toBeNull());
    expect(m.callsOf("create_database").map((a) => a.dbName)).toEqual(["taken", "my-db.1"]);
    expect(m.callsOf("get_databases")).toHaveLength(2);
  });

  it("root password: change sends the typed text, force reset sends the empty text", async () => {
    const { m } = await show(["shop"]);
    m.on("change_password", () => Promise.reject("Đăng nhập thử thất bại"));
    m.on("force_reset_mysql_password", "Reset mật khẩu thành công và đã đồng bộ hệ thống!");
    fireEvent.click(screen.getByTestId("open-root-password"));
    fireEvent.change(screen.getByTestId("root-password-field"), { target: { value: "s3cret" } });
    fireEvent.click(screen.getByTestId("root-password-submit"));
    await waitFor(() =>
      expect(m.callsOf("plugin:dialog|message")).toEqual([{ message: "Đăng nhập thử thất bại", title: "MySQL Error", kind: "error" }]),
    );
    expect(m.callsOf("change_password")).toEqual([{ version: V, newPassword: "s3cret" }]);
    expect(screen.getByTestId("root-password-dialog")).toBeTruthy();
    fireEvent.click(screen.getByTestId("root-password-force"));
    await waitFor(() => expect(screen.queryByTestId("root-password-dialog")).toBeNull());
    expect(m.callsOf("force_reset_mysql_password")).toEqual([{ version: V, newPassword: "" }]);
  });

  it("opens the tables window with the name encoded in the address only", async () => {
    const { m } = await show(["a&b#c"]);
    m.on("plugin:webview|create_webview_window", (a: Args) => {
      queueMicrotask(() => m.emit("varnoke://window-created", { label: a.label }));
      return null;
    });
    act("a&b#c", "open-tables");
    await waitFor(() => expect(m.callsOf("plugin:webview|create_webview_window")).toHaveLength(1));
    const w = m.callsOf("plugin:webview|create_webview_window")[0];
    expect(w.url).toBe("/?view=tables&db=a%26b%23c&version=10.11.6");
    expect(String(w.label)).toMatch(/^table_view_abc_\d+_[0-9a-z]{0,7}$/);
    expect(w).toMatchObject({ title: "Manage Tables: a&b#c", width: 1000, height: 700, center: true });
  });
});
