// A value a database view reads from the native side: at start, whenever its
// reader changes and on demand.
import { useCallback, useEffect, useState } from "react";

/**
 * Reads `fetch` at start, whenever `fetch` or `failed` changes and on
 * `load()`; a failure goes to `failed` and leaves the last value. `loading`
 * starts as `startLoading`, and is true while a read runs.
 */
export function useLoad<T>(fetch: () => Promise<T>, initial: T, failed: (err: unknown) => void, startLoading = false) {
  const [value, setValue] = useState<T>(initial);
  const [loading, setLoading] = useState(startLoading);
  const load = useCallback(async () => {
    setLoading(true);
    try {
      setValue(await fetch());
    } catch (err) {
      failed(err);
    } finally {
      setLoading(false);
    }
  }, [fetch, failed]);
  useEffect(() => {
    void load();
  }, [load]);
  return { value, setValue, loading, load };
}
