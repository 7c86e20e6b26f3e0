import { describe, expect, it } from "vitest";
import { lineTone, stampLine } from "./consoleText";

describe("console texts", () => {
  it.each([
    ["[SUCCESS] [ERROR] x", "error"],
    ["[SUCCESS] Apache đã chạy.", "success"],
    ["[CONFIG] Tiến hành đổi sang PHP 8.2...", "system"],
    ["[SYSTEM] Đang quét", "system"],
    ["[INFO] Phát hiện", "info"],
    ["[WARNING] Lỗi đồng bộ Vhosts: x", "plain"],
    ["[WS] connected", "plain"],
  ])("colours %j as %s", (text, tone) => {
    expect(lineTone(text)).toBe(tone);
  });

  it("puts the time of day in brackets before the text", () => {
    const d = new Date(2024, 0, 2, 13, 4, 5);
    expect(stampLine("[INFO] x", d)).toBe(`[${d.toLocaleTimeString()}] [INFO] x`);
  });
});
