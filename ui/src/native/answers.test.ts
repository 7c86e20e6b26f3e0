import { describe, expect, it } from "vitest";
import {
  parseGrid,
  pidFromAnswer,
  readMysqlAnswer,
  readPostgresAnswer,
  withoutLeadingTags,
} from "./answers";

describe("server start answers", () => {
  it.each([
    ["Đã gọi lệnh khởi động (PID: 4242). Vui lòng check log nếu không lên xanh.", 4242],
    ["PID: 77 (cảnh báo: 3 lần thử)", 77],
    ["PID: 88", 88],
    ["đã chạy", null],
    ["", null],
    [null, null],
  ])("take the first run of digits of %j as the PID", (answer, pid) => {
    expect(pidFromAnswer(answer)).toBe(pid);
  });
});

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

describe("console answers", () => {
  const grid = { columns: ["id", "name"], rows: [["1", null]], ragged: [false] };
  it.each([
    ["a statement without rows", "Thực thi thành công!", null],
    ["a result, NULL as a word", "id\tname\n1\tNULL\n", grid],
    ["a header that starts with an empty name", "\tname\n1\tx\n", null],
  ])("MySQL: %s", (_, answer, read) => {
    expect(readMysqlAnswer(answer)).toEqual(read);
  });

  it.each([
    ["a statement without rows", "Thực thi thành công!", null],
    ["the success text in English", "Executed", null],
    ["command tags only", "CREATE TABLE\nINSERT 0 1\n", null],
    ["tags before a result, NULL as an empty field", "BEGIN\nid\tname\n1\t\n", { columns: ["id", "name"], rows: [["1", ""]], ragged: [false] }],
  ])("PostgreSQL: %s", (_, answer, read) => {
    expect(readPostgresAnswer(answer)).toEqual(read);
  });
});
