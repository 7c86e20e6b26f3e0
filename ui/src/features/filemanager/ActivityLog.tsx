import { useTranslation } from "react-i18next";
import { FIXED } from "../../i18n/fixed";
import type { LogKind, LogRecord } from "./activity";

const LOG_COLOUR: Record<LogKind, string> = {
  info: "text-slate-500 dark:text-slate-400",
  success: "text-green-600 dark:text-green-400",
  error: "text-red-600 dark:text-red-400",
};

export function ActivityLog({ logs, onClear }: { logs: LogRecord[]; onClear: () => void }) {
  const { t } = useTranslation();
  return (
    <footer className="flex h-48 shrink-0 flex-col border-t border-slate-200 dark:border-slate-700" data-testid="activity-log">
      <div className="flex items-center justify-between bg-slate-50 px-3 py-1 dark:bg-slate-800">
        <span className="text-xs font-bold uppercase tracking-wide text-slate-500">{FIXED.fileManager.actionLogs}</span>
        <button type="button" data-action="clear-log" className="text-xs text-slate-500 hover:text-indigo-600" onClick={onClear}>
          {t("ftp.btn_clear")}
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-auto px-3 py-1 font-mono text-xs">
        {logs.length === 0 ? (
          <div className="italic text-slate-400">{t("ftp.no_logs")}</div>
        ) : (
          logs.map((r, i) => (
            <div key={logs.length - i} data-log={r.kind} className={LOG_COLOUR[r.kind]}>
              [{r.time.toLocaleTimeString()}] {r.message}
            </div>
          ))
        )}
      </div>
    </footer>
  );
}
