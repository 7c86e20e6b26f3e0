import { describe, expect, it } from "vitest";
import { parseGrid, withoutLeadingTags } from "./grid";
import { createPgTableSql, dropColumnSql, saveColumnSql, updateCellSql, type ColumnRow } from "./sql";

describe("result texts as grids", () => {
  it.each([
    ["NULL marker and text", "a\tb\nNULL\tx\n", { columns: ["a", "b"], rows: [[null, "x"]], ragged: [false] }],
    ["header only", "id\tv\n", { columns: ["id", "v"], rows: [], ragged: [] }],
    ["empty last field kept", "a\tb\n1\t\n", { columns: ["a", "b"], rows: [["1", ""]], ragged: [false] }],
    ["a TAB inside a value", "a\tb\nx\ty\tz\n", { columns: ["a", "b"], rows: [["x", "y", "z"]], ragged: [true] }],
    ["a LF inside a value", "a\tb\n1\tfirst\nsecond\n", { columns: ["a", "b"], rows: [["1", "first"], ["second"]], ragged: [false, true] }],
  ])("%s", (_, text, grid) => {
    expect(parseGrid(text, true)).toEqual(grid);
  });

  it("a blank answer is no grid; psql's empty NULL stays a text", () => {
    expect(parseGrid(" \n", true)).toBeNull();
    expect(parseGrid("a\tb\n\tNULL\n", false)?.rows).toEqual([["", "NULL"]]);
  });

  it.each([
    ["tags only", "CREATE TABLE\nINSERT 0 1\n", ""],
    ["tags before a result", "BEGIN\nUPDATE 3\nid\tname\n1\tx\n", "id\tname\n1\tx\n"],
    ["more tags", "SET\nDROP MATERIALIZED VIEW\nSELECT 2\nDELETE 0\nCOMMIT\n", ""],
    ["a plain result", "?column?\n1\n", "?column?\n1\n"],
    ["an upper-case single column", "ID\n1\n2\n", "ID\n1\n2\n"],
    ["upper-case header and values", "NAME\nALICE\nBOB SMITH\n", "NAME\nALICE\nBOB SMITH\n"],
    ["upper-case words with numbers", "CODE\nAB 12\n", "CODE\nAB 12\n"],
    ["a tag, then an upper-case result", "INSERT 0 1\nTOTAL\n7\n", "TOTAL\n7\n"],
  ])("psql's command tags before the first result are dropped: %s", (_, text, kept) => {
    expect(withoutLeadingTags(text)).toBe(kept);
  });
});

describe("SQL built by the screens", () => {
  const loaded = (over: Partial<ColumnRow> = {}): ColumnRow => ({
    field: "a",
    type_name: "varchar(20)",
    null: "YES",
    key: "",
    default: null,
    extra: "",
    originalField: "a",
    ...over,
  });

  it.each([
    ["rename", loaded({ field: "b" }), "ALTER TABLE `t` CHANGE COLUMN `a` `b` varchar(20) NULL  ;"],
    ["type change", loaded({ type_name: "int", null: "NO", extra: "auto_increment" }), "ALTER TABLE `t` MODIFY COLUMN `a` int NOT NULL  auto_increment;"],
    ["default with quote and backslash", loaded({ default: "O'Brien\\" }), "ALTER TABLE `t` MODIFY COLUMN `a` varchar(20) NULL DEFAULT 'O''Brien\\\\' ;"],
    ["new column", { ...loaded({ field: "x`y" }), originalField: undefined, isNew: true }, "ALTER TABLE `t` ADD COLUMN `x``y` varchar(20) NULL  ;"],
  ])("%s", (_, row, sql) => {
    expect(saveColumnSql("t", row)).toBe(sql);
  });

  it("drops a column with quoted names", () => {
    expect(dropColumnSql("t`1", "c")).toBe("ALTER TABLE `t``1` DROP COLUMN `c`;");
  });

  it("an update by a whole key holds its values as hex literals only", () => {
    expect(updateCellSql("t", "note", "x' OR 1=1 -- é", [["a", "1"], ["b", ""]])).toBe(
      "UPDATE `t` SET `note` = _utf8mb4 X'7827204f5220313d31202d2d20c3a9' WHERE `a` = _utf8mb4 X'31' AND `b` = _utf8mb4 X'';",
    );
  });

  it("creates a PostgreSQL table under exactly the typed names", () => {
    expect(
      createPgTableSql("t", [
        { name: "id", type: "serial", isNullable: false, isPrimaryKey: true },
        { name: 'na"me', type: "text", isNullable: true, isPrimaryKey: false },
      ]),
    ).toBe('CREATE TABLE "t" ("id" serial NOT NULL PRIMARY KEY, "na""me" text);');
  });
});
