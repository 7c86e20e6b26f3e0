// The System logs screen: one server log at a time, read again every 2 s.
import { AlignLeft, Code, Database, RefreshCw, Server, Terminal, TriangleAlert, type LucideIcon } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { TextKey } from "../../i18n";
import { FIXED } from "../../i18n/fixed";
import { errorText } from "../../native/bridge";
import { readServerLogs } from "../../native/commands/logs";
import { logLines, logTone, type LineTone } from "./logLines";

export const POLL_MS = 2000;

export const SOURCES: { id: string; label: TextKey; icon: LucideIcon; colour: string }[] = [
  { id: "apache_access", label: "logs.source_apache_access", icon: Server, colour: "text-blue-400" },
  { id: "apache_error", label: "logs.source_apache_error", icon: TriangleAlert, colour: "text-red-400" },
  { id: "apache_startup", label: "logs.source_apache_startup", icon: Server, colour: "text-teal-400" },
  { id: "mysql", label: "logs.source_mysql_error", icon: Database, colour: "text-orange-400" },
  { id: "php", label: "logs.source_php_errors", icon: Code, colour: "text-purple-400" },
];

const TONE: Record<LineTone, string> = {
  error: "border-l-2 border-red-500 bg-red-500/10 text-red-300",
  warning: "bg-yellow-500/10 text-yellow-300",
  ok: "text-green-400",
  plain: "text-slate-400",
};

export default function SystemLogsPage() {
  const { t } = useTranslation();
  const [source, setSource] = useState(SOURCES[0].id);
  const [text, setText] = useState("");
  const [filter, setFilter] = useState("");
  const [autoScroll, setAutoScroll] = useState(true);
  const [wrap, setWrap] = useState(false);
  const end = useRef<HTMLDivElement>(null);
  const current = useRef(source);
  current.current = source;
  const pending = useRef(0);

  const load = useCallback(async () => {
    const asked = current.current;
    pending.current++;
    try {
      const answer = await readServerLogs({ logType: asked });
      if (current.current === asked) setText(answer);
    } catch (err) {
      if (current.current === asked) setText(t("logs.sys_error_read") + errorText(err));
    } finally {
      pending.current--;
    }
  }, [t]);

  useEffect(() => {
    void load();
    // A tick finds a read still pending when the native side is busy: it is
    // skipped, so that reads never pile up behind a slow one.
    const timer = setInterval(() => {
      if (pending.current === 0) void load();
    }, POLL_MS);
    return () => clearInterval(timer);
  }, [source, load]);

  const lines = useMemo(() => logLines(text, filter), [text, filter]);

  useEffect(() => {
    if (autoScroll) end.current?.scrollIntoView?.({ block: "end" });
  }, [text, autoScroll]);

  return (
    <div className="flex h-full min-h-0 flex-col bg-slate-100 dark:bg-slate-950" data-testid="logs-page">
      <div className="flex flex-wrap items-center gap-3 border-b border-slate-200 bg-white px-6 py-3 dark:border-slate-800 dark:bg-slate-900">
        <h2 className="flex items-center gap-2 text-lg font-bold">
          <Terminal size={20} className="text-indigo-500" />
          {t("logs.title")}
        </h2>
        <span className="flex items-center gap-1.5 rounded-full bg-green-100 px-2.5 py-0.5 text-xs font-semibold text-green-700 dark:bg-green-900/40 dark:text-green-300">
          <span className="h-2 w-2 animate-pulse rounded-full bg-green-500" />
          {t("logs.live_stream")}
        </span>
        <div className="ml-auto flex items-center gap-2">
          <input
            data-testid="logs-filter"
            value={filter}
            placeholder={t("logs.search_placeholder")}
            onChange={(e) => setFilter(e.target.value)}
            className="w-64 rounded-lg border border-slate-300 bg-white px-3 py-1.5 text-sm dark:border-slate-600 dark:bg-slate-800"
          />
          <button
            type="button"
            data-testid="logs-refresh"
            onClick={() => void load()}
            className="flex items-center gap-1.5 rounded-lg bg-indigo-600 px-3 py-1.5 text-sm font-semibold text-white hover:bg-indigo-700"
          >
            <RefreshCw size={14} />
            {t("logs.btn_refresh")}
          </button>
        </div>
      </div>
      <div className="flex min-h-0 flex-1 gap-4 p-4">
        <nav className="w-56 shrink-0 space-y-1">
          <div className="px-2 pb-2 text-xs font-semibold uppercase tracking-wide text-slate-500">{t("logs.log_sources")}</div>
          {SOURCES.map(({ id, label, icon: Icon, colour }) => (
            <button
              key={id}
              type="button"
              data-source={id}
              aria-pressed={id === source}
              onClick={() => setSource(id)}
              className={`flex w-full items-center gap-2.5 rounded-lg px-3 py-2 text-left text-sm ${
                id === source
                  ? "bg-blue-600 text-white shadow"
                  : "text-slate-700 hover:bg-white dark:text-slate-300 dark:hover:bg-slate-800"
              }`}
            >
              <Icon size={16} className={id === source ? "" : colour} />
              <span className="truncate">{t(label)}</span>
            </button>
          ))}
        </nav>
        <div className="flex min-w-0 flex-1 flex-col overflow-hidden rounded-xl border border-slate-800 bg-slate-950 shadow-inner">
          <div className="flex items-center gap-2 border-b border-slate-800 px-4 py-2 text-xs text-slate-400">
            <AlignLeft size={14} />
            <span className="font-mono" data-testid="logs-name">
              {source + FIXED.logs.extension}
            </span>
            <span className="ml-auto rounded bg-slate-800 px-2 py-0.5 font-semibold" data-testid="logs-total">
              {`${t("logs.total")} ${lines.length}`}
            </span>
          </div>
          <div className={`min-h-0 flex-1 overflow-auto py-2 font-mono text-[13px] leading-relaxed`} data-testid="logs-lines">
            {lines.length === 0 ? (
              <div className="flex h-full flex-col items-center justify-center gap-3 text-slate-600">
                <Terminal size={48} />
                <span className="italic">{t("logs.waiting")}</span>
              </div>
            ) : (
              lines.map((line, i) => (
                <div key={i} className={`flex gap-3 px-4 ${TONE[logTone(line)]}`} data-tone={logTone(line)}>
                  <span className="w-10 shrink-0 select-none text-right text-slate-600">{i + 1}</span>
                  <span className={wrap ? "whitespace-pre-wrap break-all" : "whitespace-pre"}>{line}</span>
                </div>
              ))
            )}
            <div ref={end} />
          </div>
          <div className="flex items-center gap-4 border-t border-slate-800 px-4 py-2 text-xs text-slate-400">
            <label className="flex items-center gap-1.5">
              <input type="checkbox" data-testid="logs-autoscroll" checked={autoScroll} onChange={(e) => setAutoScroll(e.target.checked)} />
              {t("logs.auto_scroll")}
            </label>
            <label className="flex items-center gap-1.5">
              <input type="checkbox" data-testid="logs-wrap" checked={wrap} onChange={(e) => setWrap(e.target.checked)} />
              {t("logs.wrap_text")}
            </label>
            <span className="ml-auto flex items-center gap-1.5">
              <span className="h-2 w-2 animate-pulse rounded-full bg-blue-500" />
              {t("logs.status_running")}
            </span>
            <span className="h-3 w-px bg-slate-700" />
            <span>{FIXED.logs.encoding}</span>
          </div>
        </div>
      </div>
    </div>
  );
}
