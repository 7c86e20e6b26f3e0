import { describe, expect, it, vi } from "vitest";
import {
  parsePortInput,
  readDbType,
  readLastVhostPort,
  readRemoteControl,
  readShowLogs,
  resolveTheme,
  restoreServices,
} from "./storage";

describe("restoring the services model", () => {
  it("shows stored records stopped with their stored ports, order and extra members", () => {
    const raw = JSON.stringify([
      { id: "mysql", name: "My DB", isRunning: true, port: 3307, pid: 9 },
      { id: "apache", name: "Apache Web Server", isRunning: true, port: 8081, pid: 5, note: "x" },
      { id: "redis", name: "Redis", isRunning: true, port: 6379, pid: 3 },
    ]);
    const { services, apacheFromDefaults } = restoreServices(raw);
    expect(services.map((s) => [s.id, s.name, s.port, s.isRunning, s.pid])).toEqual([
      ["mysql", "My DB", 3307, false, null],
      ["apache", "Apache Web Server", 8081, false, null],
      ["redis", "Redis", 6379, false, null],
      ["postgresql", "PostgreSQL Database", 5432, false, null],
    ]);
    expect(services[1].note).toBe("x");
    expect(apacheFromDefaults).toBe(false);
  });

  it.each([
    ["nothing stored", null, false],
    ["text that is not JSON", "{not json", true],
    ["JSON that is not a list", '{"id":"apache"}', true],
  ])("uses the defaults for %s", (_, raw, logged) => {
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const { services, apacheFromDefaults } = restoreServices(raw);
    expect(services.map((s) => [s.id, s.port])).toEqual([
      ["apache", 80],
      ["mysql", 3306],
      ["postgresql", 5432],
    ]);
    expect(apacheFromDefaults).toBe(true);
    expect(err.mock.calls.some((c) => c[0] === "Lỗi đọc cache services")).toBe(logged);
  });

  it("skips entries that are not records and keeps the page whole", () => {
    const { services } = restoreServices(JSON.stringify([null, 5, "x", { name: "no id" }, { id: "apache", port: "81x" }]));
    expect(services.map((s) => [s.id, s.port])).toEqual([
      ["apache", 80],
      ["mysql", 3306],
      ["postgresql", 5432],
    ]);
  });
});

describe("stored flags and texts", () => {
  it.each([
    ["dark", true, "dark"],
    ["light", true, "light"],
    [null, true, "dark"],
    [null, false, "light"],
    ["blue", false, "light"],
    ["DARK", true, "dark"],
  ] as const)("theme %s with dark preference %s gives %s", (stored, prefersDark, want) => {
    expect(resolveTheme(stored, prefersDark)).toBe(want);
  });

  it("reads the switches, the database side and the last synchronised port", () => {
    expect([null, "true", "false", "0", ""].map(readShowLogs)).toEqual([true, true, false, true, true]);
    expect([null, "true", "false", "yes"].map(readRemoteControl)).toEqual([false, true, false, false]);
    expect([null, "mysql", "postgresql", "oracle"].map(readDbType)).toEqual(["mysql", "mysql", "postgresql", "postgresql"]);
    expect([null, "8080", "81x", "abc", "-5"].map(readLastVhostPort)).toEqual([0, 8080, 81, 0, -5]);
  });

  it.each([
    ["", 0],
    ["8080", 8080],
    ["81x", 81],
    ["-5", -5],
    ["70000", 70000],
    ["x81", null],
    ["-", null],
  ] as const)("port typed as %j gives %s", (text, want) => {
    expect(parsePortInput(text)).toBe(want);
  });
});
