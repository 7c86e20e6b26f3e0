// The databases of one server, for the MySQL and PostgreSQL pages: read
// whenever the server starts or the reader changes (another version), and
// emptied when it stops.
import { useCallback, useEffect, useRef, useState } from "react";
import { useLatestRead } from "../../components/useLatestRead";
import { reportError } from "../../frame/reportError";
import type { DatabaseInfo } from "../../native/types";

/**
 * `load()` reads the list again, only while the server runs; `busy` is true
 * while a read runs. A failed read goes to the developer console and to
 * `failed`, and leaves the list as it was. Only the latest read counts: one
 * overtaken by a later read, or by the server stopping, changes nothing.
 */
export function useServerDatabases(
  running: boolean,
  read: () => Promise<DatabaseInfo[]>,
  failed: (err: unknown) => void,
) {
  const [list, setList] = useState<DatabaseInfo[]>([]);
  const [busy, setBusy] = useState(false);
  const reads = useLatestRead();
  const isRunning = useRef(running);
  isRunning.current = running;
  const onFailure = useRef(failed);
  onFailure.current = failed;

  const load = useCallback(async () => {
    if (!isRunning.current) return;
    const latest = reads.begin();
    setBusy(true);
    try {
      const answer = await read();
      if (latest()) setList(answer);
    } catch (err) {
      if (latest()) {
        reportError(err);
        onFailure.current(err);
      }
    } finally {
      if (latest()) setBusy(false);
    }
  }, [read, reads]);

  useEffect(() => {
    if (running) void load();
    else {
      reads.drop();
      setBusy(false);
      setList([]);
    }
  }, [running, load, reads]);

  return { list, setList, busy, setBusy, load };
}
