import { describe, expect, it } from "vitest";
import {
  parseGrid,
  pidFromAnswer,
  readMysqlAnswer,
  readPostgresAnswer,
  skippedSitesFromAnswer,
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
    ["a result, NULL as an empty field", "id\tname\n1\t\n", { columns: ["id", "name"], rows: [["1", ""]], ragged: [false] }],
  ])("PostgreSQL: %s", (_, answer, read) => {
    expect(readPostgresAnswer(answer)).toEqual(read);
  });

  // What psql answers for SELECT 1 AS "SET" and the like is a result.
  it.each(["SET", "SHOW", "COMMENT", "DO", "CREATE TABLE", "INSERT 0 1"])("PostgreSQL: a column headed %s", (word) => {
    expect(readPostgresAnswer(`${word}\n1\n`)).toEqual({ columns: [word], rows: [["1"]], ragged: [false] });
  });
});

describe("sync_vhosts answers", () => {
  const SAVED = "Lưu thành công! Vui lòng khởi động lại Apache để áp dụng Vhost.";
  const notice = (labels: string[]) =>
    `${SAVED} Bỏ qua ${labels.length} vhost đã lưu từ trước mà nay không hợp lệ (vẫn giữ trong danh sách, nhưng không ghi vào cấu hình Apache và file hosts): ${labels.join(", ")}. Hãy sửa hoặc xoá chúng.`;
  const sent = (...names: string[]) => names.map((hostname) => ({ hostname }));

  it.each([
    ["nothing skipped", SAVED, sent("a.test"), []],
    ["two named sites", notice(["vhost thứ 2 (shop.2)", "vhost thứ 3 (a..b)"]), sent("a.test", "shop.2", "a..b"), [1, 2]],
    ["a name the native side does not show", notice(["vhost thứ 1", "vhost thứ 2 (x.)"]), sent("", "x."), [0, 1]],
    [
      "names that look like the notice's own text",
      notice(["vhost thứ 1 (a, vhost thứ 3 (b))", "vhost thứ 2 (c). Hãy)"]),
      sent("a, vhost thứ 3 (b)", "c). Hãy", "ok.test"),
      [0, 1],
    ],
    ["a position past the list sent", notice(["vhost thứ 9 (z.)"]), sent("a.test"), []],
    ["no answer", null, sent("a.test"), []],
  ])("%s", (_, answer, list, positions) => {
    expect(skippedSitesFromAnswer(answer, list)).toEqual(positions);
  });
});
