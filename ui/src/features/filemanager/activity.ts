// What the file manager tells its user: toasts on its own toaster, and the
// activity log below the panes (newest first, at most LOG_LIMIT records).
import { useCallback, useState } from "react";

export const TOASTER = "ftp";
export const LOG_LIMIT = 100;

export type LogKind = "info" | "success" | "error";
export interface LogRecord {
  time: Date;
  message: string;
  kind: LogKind;
}
export type Log = (message: string, kind: LogKind) => void;

/** The log with one more record in front, the oldest beyond the limit dropped. */
export function pushLog(logs: LogRecord[], record: LogRecord): LogRecord[] {
  return [record, ...logs].slice(0, LOG_LIMIT);
}

export function useActivityLog() {
  const [logs, setLogs] = useState<LogRecord[]>([]);
  const log: Log = useCallback((message, kind) => {
    setLogs((l) => pushLog(l, { time: new Date(), message, kind }));
  }, []);
  const clear = useCallback(() => setLogs([]), []);
  return { logs, log, clear };
}
