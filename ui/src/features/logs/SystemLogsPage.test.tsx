import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installBridgeMock } from "../../test/bridgeMock";
import { logLines, logTone } from "./logLines";
import SystemLogsPage, { POLL_MS } from "./SystemLogsPage";

const shownLines = () => [...document.querySelectorAll("[data-tone]")].map((e) => e.lastElementChild?.textContent);

describe("System logs screen", () => {
  it("reads the chosen source at once and every 2 s, until another is chosen", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const m = installBridgeMock().on("read_server_logs", ({ logType }: Record<string, unknown>) =>
        logType === "apache_access" ? "GET / 200\n\n  \nGET /x 404\n" : "[error] boom",
      );
      render(<SystemLogsPage />);
      await waitFor(() => expect(shownLines()).toEqual(["GET / 200", "GET /x 404"]));
      expect(screen.getByTestId("logs-total").textContent).toBe("TOTAL: 2");
      expect(screen.getByTestId("logs-name").textContent).toBe("apache_access.log");
      await act(async () => void vi.advanceTimersByTime(POLL_MS));
      expect(m.callsOf("read_server_logs")).toHaveLength(2);

      fireEvent.click(document.querySelector('[data-source="apache_error"]')!);
      await waitFor(() => expect(shownLines()).toEqual(["[error] boom"]));
      expect(m.callsOf("read_server_logs").map((a) => a.logType)).toEqual(["apache_access", "apache_access", "apache_error"]);
      await act(async () => void vi.advanceTimersByTime(POLL_MS));
      expect(m.callsOf("read_server_logs").at(-1)).toEqual({ logType: "apache_error" });
    } finally {
      vi.useRealTimers();
    }
  });

  it("skips its ticks while a read is pending, and reads again once it has answered", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      let answer!: (text: string) => void;
      const m = installBridgeMock().on("read_server_logs", () => new Promise((resolve) => (answer = resolve)));
      render(<SystemLogsPage />);
      await act(async () => void vi.advanceTimersByTime(3 * POLL_MS));
      expect(m.callsOf("read_server_logs")).toHaveLength(1);
      await act(async () => answer("GET / 200"));
      expect(shownLines()).toEqual(["GET / 200"]);
      await act(async () => void vi.advanceTimersByTime(POLL_MS));
      expect(m.callsOf("read_server_logs")).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows a read failure behind its prefix, and the waiting text for an empty log", async () => {
    const m = installBridgeMock().on("read_server_logs", () => Promise.reject("Loại log không hợp lệ"));
    render(<SystemLogsPage />);
    await waitFor(() => expect(shownLines()).toEqual(["[SYSTEM ERROR] Cannot read log: Loại log không hợp lệ"]));
    m.on("read_server_logs", "");
    fireEvent.click(screen.getByTestId("logs-refresh"));
    await screen.findByText("Waiting for incoming logs...");
    expect(screen.getByTestId("logs-total").textContent).toBe("TOTAL: 0");
  });

  it("filters in any case; count and numbering follow the filter", async () => {
    installBridgeMock().on("read_server_logs", "a Error\nb ok\nc ERROR\nd error");
    render(<SystemLogsPage />);
    await waitFor(() => expect(shownLines()).toHaveLength(4));
    fireEvent.change(screen.getByTestId("logs-filter"), { target: { value: "eRRor" } });
    expect(shownLines()).toEqual(["a Error", "c ERROR", "d error"]);
    expect(screen.getByTestId("logs-total").textContent).toBe("TOTAL: 3");
    expect(document.querySelector("[data-tone]")?.firstElementChild?.textContent).toBe("1");
  });
});

describe("log lines", () => {
  it.each([
    ["[WARN] then FATAL", "error"],
    ["critical: disk", "plain"],
    ["x  CRITICAL  y", "error"],
    ["WARNING and SUCCESS", "warning"],
    ["[ok] started", "ok"],
    ["[error] x", "error"],
    ["GET / 200", "plain"],
  ])("%j is %s", (line, tone) => {
    expect(logTone(line)).toBe(tone);
  });

  it("drops blank lines", () => {
    expect(logLines("a\r\n \n\tb\n", "")).toEqual(["a\r", "\tb"]);
  });
});
