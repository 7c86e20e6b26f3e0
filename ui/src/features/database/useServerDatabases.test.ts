import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DatabaseInfo } from "../../native/types";
import { useServerDatabases } from "./useServerDatabases";

const db = (name: string): DatabaseInfo => ({ name, table_count: 0, size_mb: 0 });

afterEach(() => vi.restoreAllMocks());

/** A reader whose reads wait until the test settles them, in the order the test picks. */
function heldReads() {
  const reads: { resolve: (l: DatabaseInfo[]) => void; reject: (e: unknown) => void }[] = [];
  const read = vi.fn(() => new Promise<DatabaseInfo[]>((resolve, reject) => reads.push({ resolve, reject })));
  return { reads, read };
}

describe("useServerDatabases", () => {
  it("reads while the server runs, empties the list when it stops, and ignores a read the stop overtook", async () => {
    const { reads, read } = heldReads();
    const failed = vi.fn();
    const hook = renderHook(({ running }) => useServerDatabases(running, read, failed), { initialProps: { running: true } });
    await act(async () => reads[0].resolve([db("shop")]));
    expect(hook.result.current.list).toEqual([db("shop")]);

    void act(() => void hook.result.current.load());
    hook.rerender({ running: false });
    expect(hook.result.current).toMatchObject({ list: [], busy: false });
    await act(async () => reads[1].resolve([db("late")]));
    expect(hook.result.current.list).toEqual([]);
    await act(() => hook.result.current.load());
    expect(read).toHaveBeenCalledTimes(2);
  });

  it("sends the latest read's failure to the console and the page; an overtaken read's failure to neither", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    const { reads, read } = heldReads();
    const failed = vi.fn();
    const hook = renderHook(() => useServerDatabases(true, read, failed));
    await waitFor(() => expect(reads).toHaveLength(1));
    void act(() => void hook.result.current.load());
    await act(async () => reads[1].reject("Access denied"));
    await act(async () => reads[0].reject("stale failure"));
    expect(failed.mock.calls).toEqual([["Access denied"]]);
    expect(consoleError.mock.calls.map((c) => c.join(" "))).toEqual(["Access denied"]);
    expect(hook.result.current.busy).toBe(false);
  });
});
