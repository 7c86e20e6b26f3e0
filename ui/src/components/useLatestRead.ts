// Reads of one thing that may overlap: a reload after a create or a drop, or
// a folder opened while the one before is still being listed, can start
// while an earlier read still runs, and the earlier answer may come last.
// Only the latest read's answer counts.
import { useMemo, useRef } from "react";

export interface LatestRead {
  /** Starts a read; the function it gives tells whether that read is still the latest. */
  begin(): () => boolean;
  /** Makes every read under way stale, as when the list is emptied. */
  drop(): void;
}

export function useLatestRead(): LatestRead {
  const count = useRef(0);
  return useMemo(
    () => ({
      begin() {
        const mine = ++count.current;
        return () => mine === count.current;
      },
      drop() {
        count.current++;
      },
    }),
    [],
  );
}
