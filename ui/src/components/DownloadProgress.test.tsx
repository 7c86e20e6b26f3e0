import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installBridgeMock } from "../test/bridgeMock";
import DownloadProgress, { progressText } from "./DownloadProgress";

describe("download progress", () => {
  it.each([
    [0, 200, "0%"],
    [50, 200, "25%"],
    [199, 200, "99%"],
    [300, 200, "100%"],
    [5 * 1024 * 1024 + 200000, null, "5.2 MB"],
    [1024, 0, "0.0 MB"],
  ])("%d of %s reads %s", (received, total, want) => {
    expect(progressText(received, total)).toBe(want);
  });

  it("follows only the events of its own download", () => {
    const m = installBridgeMock();
    render(<DownloadProgress kind="mysql" version="8.0.36" />);
    expect(screen.queryByTestId("download-progress")).toBeNull();
    act(() => m.emit("download_progress", { kind: "postgresql", version: "8.0.36", received: 1, total: 2 }));
    act(() => m.emit("download_progress", { kind: "mysql", version: "5.7.44", received: 1, total: 2 }));
    expect(screen.queryByTestId("download-progress")).toBeNull();
    act(() => m.emit("download_progress", { kind: "mysql", version: "8.0.36", received: 3, total: 4 }));
    expect(screen.getByTestId("download-progress").textContent).toBe("75%");
  });
});
