import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { DescribeRow } from "../../native/types";
import { installBridgeMock, type BridgeMock } from "../../test/bridgeMock";
import MysqlTablesWindow from "./MysqlTablesWindow";

type Args = Record<string, unknown>;
const V = "10.11.6";

const col = (Field: string, Key = "", Type = "int(11)"): DescribeRow => ({ Field, Type, Null: "NO", Key, Default: null, Extra: "" });

/** A table `people(name, id)` of `n` rows whose key is the second column. */
function tableMock(n: number, structure: DescribeRow[] = [col("name", "", "varchar(20)"), col("id", "PRI")], m: BridgeMock = installBridgeMock()) {
  m.on("get_tables", ["people"]);
  m.on("count_table_rows", n);
  m.on("get_table_structure", structure);
  m.on("get_table_data", ({ limit, offset }: Args) => {
    const lines = [structure.map((c) => c.Field).join("\t")];
    for (let i = Number(offset); i < Math.min(n, Number(offset) + Number(limit)); i++) lines.push(`p${i}\t${i + 1}`);
    return lines.join("\n") + "\n";
  });
  m.on("update_table_cell", "Cập nhật thành công");
  m.on("execute_custom_query", "Thực thi thành công!");
  m.on("plugin:dialog|ask", true);
  return m;
}

async function openExplorer(m: BridgeMock) {
  render(<MysqlTablesWindow db="shop" version={V} />);
  fireEvent.click(await screen.findByText("people"));
  await screen.findByTestId("explorer-grid");
  await waitFor(() => expect(m.callsOf("get_table_data").length).toBeGreaterThan(0));
}

const cell = (row: number, col: number) =>
  document.querySelector(`[data-testid="explorer-grid"] [data-row="${row}"] [data-col="${col}"]`) as HTMLElement;

async function editCell(row: number, column: number, value: string) {
  await waitFor(() => expect(screen.getByTestId("data-explorer").getAttribute("data-editable")).toBe("true"));
  fireEvent.doubleClick(cell(row, column));
  const input = screen.getByTestId("cell-input");
  fireEvent.change(input, { target: { value } });
  fireEvent.keyDown(input, { key: "Enter" });
}

describe("MySQL tables window", () => {
  it("console: a grid of the first result, a plain success, and the server's error", async () => {
    const m = tableMock(0);
    render(<MysqlTablesWindow db="shop" version={V} />);
    const run = async (q: string) => {
      fireEvent.change(screen.getByTestId("console-query"), { target: { value: q } });
      fireEvent.click(screen.getByTestId("console-run"));
      await waitFor(() => expect(m.callsOf("execute_custom_query").at(-1)?.query).toBe(q));
      return screen.findByTestId("console-message");
    };
    m.on("execute_custom_query", "a\tb\nNULL\tx\n");
    expect((await run("SELECT NULL AS a, 'x' AS b")).textContent).toBe("✓ Data fetched successfully (1 rows)");
    const grid = screen.getByTestId("console-grid");
    expect([...grid.querySelectorAll("th")].map((th) => th.textContent)).toEqual(["a", "b"]);
    expect(grid.querySelector("[data-null]")?.textContent).toBe("NULL");
    expect(within(grid).getByText("x")).toBeTruthy();

    m.on("execute_custom_query", "Thực thi thành công!");
    await waitFor(async () => expect((await run("UPDATE t SET a = 1")).textContent).toBe("✓ Executed successfully!"));
    expect(screen.queryByTestId("console-grid")).toBeNull();

    m.on("execute_custom_query", () => Promise.reject("Table 'shop.nope' doesn't exist"));
    const msg = await run("DROP TABLE nope");
    await waitFor(() => expect(msg.textContent).toBe("✕ ERROR: Table 'shop.nope' doesn't exist"));
    expect(screen.getByTestId("console-message").getAttribute("data-ok")).toBe("false");
    expect(m.callsOf("execute_custom_query")[0]).toEqual({ version: V, dbName: "shop", query: "SELECT NULL AS a, 'x' AS b" });
  });

  it("a failed table load, then a good refresh, shows the list", async () => {
    const m = tableMock(0);
    m.on("get_tables", () => Promise.reject("Unknown database 'shop'"));
    render(<MysqlTablesWindow db="shop" version={V} />);
    expect((await screen.findByTestId("tables-error")).textContent).toBe("Unknown database 'shop'");
    m.on("get_tables", ["people"]);
    fireEvent.click(screen.getByTestId("tables-refresh"));
    await screen.findByTestId("tables-list");
    expect(screen.queryByTestId("tables-error")).toBeNull();
  });

  it("pages 50 rows at a time: 120 rows end on page 3", async () => {
    const m = tableMock(120);
    await openExplorer(m);
    fireEvent.click(screen.getByTestId("explorer-next"));
    await waitFor(() => expect(screen.getByTestId("explorer-page").textContent).toBe("Page 2 / 3"));
    await screen.findByTestId("explorer-grid");
    fireEvent.click(screen.getByTestId("explorer-next"));
    await waitFor(() => expect(screen.getByTestId("explorer-range").textContent).toBe("Showing 101 to 120 of 120 entries"));
    expect(screen.getByTestId("explorer-page").textContent).toBe("Page 3 / 3");
    expect((screen.getByTestId("explorer-next") as HTMLButtonElement).disabled).toBe(true);
    expect(m.callsOf("get_table_data").map((a) => a.offset)).toEqual([0, 50, 100]);
  });

  it("an empty table shows page 1 of 1 with both page buttons off", async () => {
    const m = tableMock(0);
    await openExplorer(m);
    await waitFor(() => expect(screen.getByTestId("explorer-range").textContent).toBe("Showing 0 to 0 of 0 entries"));
    expect(screen.getByTestId("explorer-page").textContent).toBe("Page 1 / 1");
    expect((screen.getByTestId("explorer-prev") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTestId("explorer-next") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Table has no data to display.")).toBeTruthy();
  });

  it("a failed count still shows the page's rows, read only, and a full page can go on", async () => {
    const m = tableMock(120);
    m.on("count_table_rows", () => Promise.reject("Lost connection to server during query"));
    await openExplorer(m);
    await waitFor(() => expect(screen.getByTestId("corner-toast").textContent).toBe("Error loading data: Lost connection to server during query"));
    expect(cell(49, 0).textContent).toBe("p49");
    expect(screen.getByTestId("explorer-total").textContent).toBe("?");
    expect(screen.getByTestId("explorer-range").textContent).toBe("Showing 1 to 50 of ? entries");
    expect(screen.getByTestId("explorer-page").textContent).toBe("Page 1 / ?");
    expect((await screen.findByTestId("explorer-readonly")).textContent).toContain("row count could not be read");
    fireEvent.doubleClick(cell(0, 0));
    expect(screen.queryByTestId("cell-input")).toBeNull();

    fireEvent.click(screen.getByTestId("explorer-next"));
    await waitFor(() => expect(screen.getByTestId("explorer-range").textContent).toBe("Showing 51 to 100 of ? entries"));
    fireEvent.click(screen.getByTestId("explorer-next"));
    await waitFor(() => expect(screen.getByTestId("explorer-range").textContent).toBe("Showing 101 to 120 of ? entries"));
    expect((screen.getByTestId("explorer-next") as HTMLButtonElement).disabled).toBe(true);
    expect(m.callsOf("get_table_data").map((a) => a.offset)).toEqual([0, 50, 100]);
  });

  it("edits a cell keyed by the primary key, not the first column; an unchanged cell makes no call", async () => {
    const m = tableMock(7);
    await openExplorer(m);
    await editCell(6, 0, "p6");
    expect(m.callsOf("update_table_cell")).toHaveLength(0);
    await editCell(6, 0, "Ann");
    await waitFor(() => expect(m.callsOf("update_table_cell")).toHaveLength(1));
    expect(m.callsOf("update_table_cell")[0]).toEqual({
      version: V,
      dbName: "shop",
      tableName: "people",
      columnName: "name",
      newValue: "Ann",
      pkColumn: "id",
      pkValue: "7",
    });
    await waitFor(() => expect(screen.getByTestId("corner-toast").textContent).toBe("Successfully updated cell [name]"));
    expect(cell(6, 0).textContent).toBe("Ann");
  });

  it("a composite key puts every key column in the update", async () => {
    const m = tableMock(2, [col("name", "PRI", "varchar(20)"), col("id", "PRI")]);
    await openExplorer(m);
    await editCell(1, 1, "9");
    await waitFor(() => expect(m.callsOf("execute_custom_query")).toHaveLength(1));
    expect(m.callsOf("execute_custom_query")[0].query).toBe(
      "UPDATE `people` SET `id` = _utf8mb4 X'39' WHERE `name` = _utf8mb4 X'7031' AND `id` = _utf8mb4 X'32';",
    );
    expect(m.callsOf("update_table_cell")).toHaveLength(0);
  });

  it("without a primary key, or with a value that breaks the lines, the grid is read only", async () => {
    const m = tableMock(2, [col("name", "", "varchar(20)"), col("id", "MUL")]);
    await openExplorer(m);
    expect((await screen.findByTestId("explorer-readonly")).textContent).toContain("no primary key");
    fireEvent.doubleClick(cell(0, 0));
    expect(screen.queryByTestId("cell-input")).toBeNull();
    fireEvent.click(screen.getByTestId("explorer-close"));

    // Two rows, one value holding a LF: three lines.
    m.on("get_table_structure", [col("name", "", "varchar(20)"), col("id", "PRI")]);
    m.on("get_table_data", "name\tid\nline one\nline two\t1\nb\t2\n");
    fireEvent.click(screen.getByText("people"));
    expect((await screen.findByTestId("explorer-readonly")).textContent).toContain("tab or a line break");
    fireEvent.doubleClick(cell(1, 0));
    expect(screen.queryByTestId("cell-input")).toBeNull();
    expect(document.querySelectorAll('[data-testid="explorer-grid"] [data-ragged]')).toHaveLength(1);
  });

  it("structure: a rename runs CHANGE COLUMN, a dropped column asks first, a refusal is shown", async () => {
    const m = tableMock(0, [col("a", "", "varchar(20)")]);
    render(<MysqlTablesWindow db="shop" version={V} />);
    fireEvent.click(within(await screen.findByTestId("tables-list")).getByTitle("Structure"));
    const row = (await screen.findByTestId("structure-table")).querySelector('[data-column="a"]') as HTMLElement;
    fireEvent.change(row.querySelector('[data-field="field"]')!, { target: { value: "b" } });
    fireEvent.change(row.querySelector('[data-field="default"]')!, { target: { value: "O'Brien" } });
    fireEvent.click(row.querySelector('[data-action="save-column"]')!);
    await waitFor(() =>
      expect(m.callsOf("execute_custom_query")[0].query).toBe(
        "ALTER TABLE `people` CHANGE COLUMN `a` `b` varchar(20) NOT NULL DEFAULT 'O''Brien' ;",
      ),
    );
    await waitFor(() => expect(screen.getByTestId("corner-toast").textContent).toBe("Table structure updated successfully!"));
    expect(screen.queryByTestId("data-explorer")).toBeNull();

    m.on("execute_custom_query", () => Promise.reject("Can't DROP COLUMN `a`; check that it exists"));
    fireEvent.click(screen.getByTestId("structure-table").querySelector('[data-action="drop-column"]')!);
    await waitFor(() =>
      expect(screen.getByTestId("corner-toast").textContent).toBe("Error updating structure: Can't DROP COLUMN `a`; check that it exists"),
    );
    expect(m.callsOf("plugin:dialog|ask")[0].message).toBe("Are you sure you want to drop column 'a'? All data in this column will be permanently lost!");
    expect(m.callsOf("execute_custom_query")[1].query).toBe("ALTER TABLE `people` DROP COLUMN `a`;");
  });
});
