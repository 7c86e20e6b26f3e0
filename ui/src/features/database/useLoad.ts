// A value a database view reads from the native side: at start, whenever its
// reader changes and on demand.
import { useCallback, useEffect, useState } from "react";
import { useLatestRead } from "../../components/useLatestRead";

/**
 * Reads `fetch` at start, whenever `fetch` or `failed` changes and on
 * `load()`; a failure goes to `failed` and leaves the last value. `loading`
 * is true while a read runs, from the first render on: the view shows its
 * wait, never an empty value, before the first read has begun. Only the latest
 * read counts: an earlier one that answers after it (the table before the
 * one now shown) changes nothing.
 */
export function useLoad<T>(fetch: () => Promise<T>, initial: T, failed: (err: unknown) => void) {
  const [value, setValue] = useState<T>(initial);
  const [loading, setLoading] = useState(true);
  const reads = useLatestRead();
  const load = useCallback(async () => {
    const latest = reads.begin();
    setLoading(true);
    try {
      const read = await fetch();
      if (latest()) setValue(read);
    } catch (err) {
      if (latest()) failed(err);
    } finally {
      if (latest()) setLoading(false);
    }
  }, [fetch, failed, reads]);
  useEffect(() => {
    void load();
  }, [load]);
  return { value, setValue, loading, load };
}
