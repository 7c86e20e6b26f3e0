import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import toast from "react-hot-toast";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DatabaseInfo } from "../../native/types";
import { installBridgeMock } from "../../test/bridgeMock";
import PostgresDatabasePage from "./PostgresDatabasePage";
import PostgresDataView from "./PostgresDataView";
import PostgresStructureView from "./PostgresStructureView";
import PostgresTablesWindow from "./PostgresTablesWindow";

const db = (name: string): DatabaseInfo => ({ name, table_count: 0, size_mb: 7.5 });

afterEach(() => vi.restoreAllMocks());

describe("PostgreSQL database page", () => {
  it("hides the system databases and searches without case", async () => {
    const m = installBridgeMock().on("get_postgresql_databases", [db("postgres"), db("template1")]);
    const view = render(<PostgresDatabasePage isPostgresRunning postgresVersion="15" />);
    expect((await screen.findByText("No Postgres Databases found."))).toBeTruthy();
    m.on("get_postgresql_databases", [db("postgres"), db("Shop"), db("blog")]);
    fireEvent.click(screen.getByTestId("pg-refresh"));
    await screen.findByText("Shop");
    fireEvent.change(screen.getByTestId("pg-search"), { target: { value: "SH" } });
    expect([...document.querySelectorAll("[data-pg-db]")].map((c) => c.getAttribute("data-pg-db"))).toEqual(["Shop"]);
    view.rerender(<PostgresDatabasePage isPostgresRunning={false} postgresVersion="15" />);
    expect(screen.getByTestId("pg-off")).toBeTruthy();
    expect((screen.getByTestId("open-create-pg-db") as HTMLButtonElement).disabled).toBe(true);
    expect(m.callsOf("get_postgresql_databases")).toEqual([{ version: "15" }, { version: "15" }]);
  });

  it("creates lower-case names only, and deletes after the question", async () => {
    const m = installBridgeMock()
      .on("get_postgresql_databases", [db("shop")])
      .on("create_postgresql_database", "Đã tạo Database 'mydb' thành công!")
      .on("drop_postgresql_database", "ok")
      .on("plugin:dialog|ask", true);
    render(<PostgresDatabasePage isPostgresRunning postgresVersion="15" />);
    await screen.findByText("shop");
    fireEvent.click(screen.getByTestId("open-create-pg-db"));
    const name = screen.getByTestId("create-pg-db-name") as HTMLInputElement;
    for (const bad of ["1abc", "a-b"]) {
      fireEvent.change(name, { target: { value: bad } });
      fireEvent.click(screen.getByTestId("create-pg-db-submit"));
      expect(screen.getByTestId("create-pg-db-error").textContent).toBe(
        "PostgreSQL database names should start with a letter and contain only lowercase letters, numbers, and underscores.",
      );
    }
    fireEvent.change(name, { target: { value: "MyDb" } });
    expect(name.value).toBe("mydb");
    fireEvent.click(screen.getByTestId("create-pg-db-submit"));
    await waitFor(() => expect(screen.queryByTestId("create-pg-db-dialog")).toBeNull());
    expect(m.callsOf("create_postgresql_database")).toEqual([{ version: "15", dbName: "mydb" }]);

    fireEvent.click(within(document.querySelector('[data-pg-db="shop"]') as HTMLElement).getByText((_, el) => el?.getAttribute("data-action") === "delete"));
    await waitFor(() => expect(screen.getByTestId("pg-status").textContent).toBe("✅ Deleted database shop"));
    expect(m.callsOf("plugin:dialog|ask")[0]).toEqual({
      message: "Are you sure you want to permanently delete Database 'shop'?",
      title: "Confirm Delete Postgres Database",
      kind: "warning",
    });
    expect(m.callsOf("drop_postgresql_database")).toEqual([{ version: "15", dbName: "shop" }]);
  });

  it("drops a list answer that a later read has overtaken", async () => {
    // Each read waits until the test answers it, in the order the test picks.
    const pending: ((list: DatabaseInfo[]) => void)[] = [];
    const m = installBridgeMock()
      .on("get_postgresql_databases", () => new Promise((r) => pending.push(r)))
      .on("drop_postgresql_database", "ok")
      .on("plugin:dialog|ask", true);
    const names = () => [...document.querySelectorAll("[data-pg-db]")].map((c) => c.getAttribute("data-pg-db"));
    const view = render(<PostgresDatabasePage isPostgresRunning postgresVersion="15" />);
    await waitFor(() => expect(pending).toHaveLength(1));
    pending[0]([db("shop"), db("blog")]);
    await screen.findByText("shop");

    // A refresh is under way when a drop reads the list again; the refresh answers last.
    fireEvent.click(screen.getByTestId("pg-refresh"));
    fireEvent.click(within(document.querySelector('[data-pg-db="shop"]') as HTMLElement).getByText((_, el) => el?.getAttribute("data-action") === "delete"));
    await waitFor(() => expect(pending).toHaveLength(3));
    pending[2]([db("blog")]);
    await waitFor(() => expect(screen.getByTestId("pg-status").textContent).toBe("✅ Deleted database shop"));
    await act(async () => pending[1]([db("shop"), db("blog")]));
    expect((screen.getByTestId("pg-refresh") as HTMLButtonElement).disabled).toBe(false);
    expect(names()).toEqual(["blog"]);

    // The version changes while its predecessor's read runs.
    fireEvent.click(screen.getByTestId("pg-refresh"));
    view.rerender(<PostgresDatabasePage isPostgresRunning postgresVersion="16" />);
    await waitFor(() => expect(pending).toHaveLength(5));
    pending[4]([db("sixteen")]);
    await screen.findByText("sixteen");
    await act(async () => pending[3]([db("blog")]));
    expect(names()).toEqual(["sixteen"]);
    expect(m.callsOf("get_postgresql_databases").map((a) => a.version)).toEqual(["15", "15", "15", "15", "16"]);
  });
});

function windowMock() {
  return installBridgeMock()
    .on("get_postgresql_tables", [{ name: 'we"ird', rows: "1234", size_kb: "16.5" }])
    .on("execute_postgresql_query", "Thực thi thành công!")
    .on("get_postgresql_table_structure", [{ field: "id", type_name: "integer", null: "NO", key: "", default: "nextval('t_id_seq'::regclass)", extra: "" }])
    .on("plugin:dialog|ask", true);
}

describe("PostgreSQL tables window", () => {
  it("console: no output reads as success, a tag word heads a column, empty cells as the word empty, errors in red", async () => {
    const m = windowMock();
    render(<PostgresTablesWindow db="shop" version="15" />);
    const run = async (q: string, answer: unknown) => {
      m.on("execute_postgresql_query", answer);
      fireEvent.change(screen.getByTestId("console-query"), { target: { value: q } });
      fireEvent.click(screen.getByTestId("console-run"));
      await waitFor(() => expect(m.callsOf("execute_postgresql_query").at(-1)?.query).toBe(q));
      await waitFor(() => expect((screen.getByTestId("console-run") as HTMLButtonElement).disabled).toBe(false));
      return screen.getByTestId("console-message");
    };
    expect((await run("CREATE TABLE t (a int); INSERT INTO t VALUES (1);", "Thực thi thành công!")).textContent).toBe("✓ Executed successfully!");
    expect(screen.queryByTestId("console-grid")).toBeNull();
    expect((await run('SELECT 1 AS "SET"', "SET\n1\n")).textContent).toBe("✓ Data fetched successfully (1 rows)");
    expect(within(screen.getByTestId("console-grid")).getByText("SET")).toBeTruthy();
    expect((await run("SELECT a, b FROM t", "a\tb\n1\t\n")).textContent).toBe("✓ Data fetched successfully (1 rows)");
    expect(within(screen.getByTestId("console-grid")).getByText("empty")).toBeTruthy();
    const err = await run("DROP TABLE nope;", () => Promise.reject('ERROR:  table "nope" does not exist'));
    expect(err.textContent).toBe('✕ ERROR: ERROR:  table "nope" does not exist');
    expect(err.getAttribute("data-ok")).toBe("false");
    expect(m.callsOf("execute_postgresql_query")[0]).toMatchObject({ version: "15", dbName: "shop" });
  });

  it("lists tables with grouped figures and drops one by its quoted name", async () => {
    const m = windowMock();
    const success = vi.spyOn(toast, "success");
    render(<PostgresTablesWindow db="shop" version="15" />);
    const row = (await screen.findByTestId("pg-tables-list")).querySelector("[data-pg-table]") as HTMLElement;
    expect(row.textContent).toContain("1,234");
    expect(row.textContent).toContain("16.5 KB");
    fireEvent.click(within(row).getByText("Delete Table"));
    await waitFor(() => expect(m.callsOf("execute_postgresql_query")).toEqual([{ version: "15", dbName: "shop", query: 'DROP TABLE "we""ird";' }]));
    expect(m.callsOf("plugin:dialog|ask")[0].message).toBe('Are you sure you want to delete table "we"ird"? This action cannot be undone.');
    await waitFor(() => expect(success).toHaveBeenCalledWith('Table "we"ird" deleted.'));
    expect(m.callsOf("get_postgresql_tables")).toHaveLength(2);
  });

  it.each([
    [49, true],
    [50, false],
  ])("a data page of %i rows: next disabled %s, previous disabled on page 1", async (n, nextOff) => {
    const m = windowMock();
    m.on("get_postgresql_table_data", ["id\tname", ...Array.from({ length: n }, (_, i) => `${i}\tn${i}`)].join("\n") + "\n");
    render(<PostgresTablesWindow db="shop" version="15" />);
    fireEvent.click(within(await screen.findByTestId("pg-tables-list")).getByText("View Data"));
    await screen.findByTestId("pg-data-grid");
    expect((screen.getByTestId("pg-next") as HTMLButtonElement).disabled).toBe(nextOff);
    expect((screen.getByTestId("pg-prev") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId("pg-page").textContent).toBe("Page 1");
    expect(m.callsOf("get_postgresql_table_data")[0]).toEqual({ version: "15", dbName: "shop", tableName: 'we"ird', limit: 50, offset: 0 });
    fireEvent.click(screen.getByText("Structure"));
    expect((await screen.findByTestId("pg-structure-table")).textContent).toContain("nextval('t_id_seq'::regclass)");
  });

  it("a data page shows the header and rows as they come: empty fields blank, a ragged row marked", async () => {
    const m = windowMock();
    m.on("get_postgresql_table_data", "id\tname\n1\t\n2\tsplit\tvalue\n");
    render(<PostgresTablesWindow db="shop" version="15" />);
    fireEvent.click(within(await screen.findByTestId("pg-tables-list")).getByText("View Data"));
    const grid = await screen.findByTestId("pg-data-grid");
    expect([...grid.querySelectorAll("thead th")].map((th) => th.textContent)).toEqual(["id", "name"]);
    const rows = [...grid.querySelectorAll("tbody tr")];
    expect(rows.map((r) => [...r.querySelectorAll("td")].map((td) => td.textContent))).toEqual([
      ["1", ""],
      ["2", "split", "value", ""],
    ]);
    expect(rows.map((r) => r.getAttribute("data-ragged"))).toEqual([null, "true"]);
    expect(grid.querySelector("[data-null]")).toBeNull();
    expect(grid.className).toContain("max-h-[28rem]");
  });

  it("rows of the table shown before, answering after the table now shown, change nothing", async () => {
    const pending: ((text: string) => void)[] = [];
    installBridgeMock().on("get_postgresql_table_data", () => new Promise((r) => pending.push(r)));
    const cells = () => [...document.querySelectorAll('[data-testid="pg-data-grid"] tbody td')].map((td) => td.textContent);
    const view = render(<PostgresDataView dbName="shop" tableName="a" postgresVersion="15" />);
    await waitFor(() => expect(pending).toHaveLength(1));
    view.rerender(<PostgresDataView dbName="shop" tableName="b" postgresVersion="15" />);
    await waitFor(() => expect(pending).toHaveLength(2));
    await act(async () => pending[1]("v\nfrom b\n"));
    expect(cells()).toEqual(["from b"]);
    await act(async () => pending[0]("v\nfrom a\n"));
    expect(cells()).toEqual(["from b"]);
    expect(screen.queryByText("from a")).toBeNull();
  });

  it("a view shows its wait, not an empty table, until its first read answers", async () => {
    const pending: ((columns: unknown) => void)[] = [];
    installBridgeMock().on("get_postgresql_table_structure", () => new Promise((r) => pending.push(r)));
    // Every table put in the page, however briefly (the first paint comes
    // before the first read starts): a table taken away again shows as removed.
    const nodes: Node[] = [];
    const observer = new MutationObserver((records) => records.forEach((r) => nodes.push(...r.addedNodes, ...r.removedNodes)));
    observer.observe(document.body, { childList: true, subtree: true });
    const tables = () => {
      observer.takeRecords().forEach((r) => nodes.push(...r.addedNodes, ...r.removedNodes));
      return nodes.filter((n) => n instanceof Element && n.matches('[data-testid="pg-structure-table"]'));
    };
    render(<PostgresStructureView dbName="shop" tableName="a" postgresVersion="15" />);
    await waitFor(() => expect(pending).toHaveLength(1));
    expect(tables()).toEqual([]);
    await act(async () => pending[0]([{ field: "id", type_name: "integer", null: "NO", key: "", default: "", extra: "" }]));
    expect(screen.getByTestId("pg-structure-table").textContent).toContain("integer");
    observer.disconnect();
  });

  it("creates a table under exactly the typed names; the only column stays", async () => {
    const m = windowMock();
    render(<PostgresTablesWindow db="shop" version="15" />);
    fireEvent.click(screen.getByTestId("pg-open-create-table"));
    expect(document.querySelector('[data-action="remove-column"]')).toBeNull();
    fireEvent.change(screen.getByTestId("pg-table-name"), { target: { value: "T" } });
    fireEvent.click(screen.getByTestId("pg-add-column"));
    fireEvent.click(screen.getByTestId("create-pg-table-submit"));
    expect(screen.getByTestId("create-pg-table-error").textContent).toBe("All columns must have a name.");
    const added = document.querySelector('[data-pg-column="1"]') as HTMLElement;
    fireEvent.change(added.querySelector('[data-field="name"]')!, { target: { value: 'na"me' } });
    fireEvent.change(added.querySelector('[data-field="type"]')!, { target: { value: "text" } });
    fireEvent.click(screen.getByTestId("create-pg-table-submit"));
    await waitFor(() => expect(screen.queryByTestId("create-pg-table-dialog")).toBeNull());
    expect(m.callsOf("execute_postgresql_query").at(-1)?.query).toBe('CREATE TABLE "t" ("id" serial NOT NULL PRIMARY KEY, "na""me" text);');
    await waitFor(() => expect(m.callsOf("get_postgresql_tables")).toHaveLength(2));
  });
});

