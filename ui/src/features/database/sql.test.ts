import { describe, expect, it } from "vitest";
import { createPgTableSql, dropColumnSql, saveColumnSql, updateCellSql, type ColumnRow } from "./sql";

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
