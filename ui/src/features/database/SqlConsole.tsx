// The SQL console of the tables windows: a text area, a run button, the
// server's message and a grid of the first result.
import { Loader2, Play } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../native/bridge";
import type { Grid } from "../../native/answers";
import { ResultGrid } from "./ResultGrid";

export interface SqlConsoleProps {
  label: string;
  placeholder: string;
  run: (query: string) => Promise<string>;
  /** The grid of an answer, or null for an answer that only reports success. */
  read: (answer: string) => Grid | null;
  /** How an empty cell shows (psql writes NULL as an empty field). */
  emptyWord?: string;
}

type Message = { text: string; ok: boolean };

export default function SqlConsole({ label, placeholder, run, read, emptyWord }: SqlConsoleProps) {
  const { t } = useTranslation();
  const [query, setQuery] = useState("");
  const [running, setRunning] = useState(false);
  const [grid, setGrid] = useState<Grid | null>(null);
  const [msg, setMsg] = useState<Message | null>(null);

  const go = async () => {
    if (running || query.trim() === "") return;
    setRunning(true);
    setMsg(null);
    setGrid(null);
    try {
      const g = read(String(await run(query)));
      setGrid(g);
      setMsg({
        ok: true,
        text: g ? t("table_manager.msg_fetch_success", { count: g.rows.length }) : t("table_manager.msg_exec_success"),
      });
    } catch (err) {
      setMsg({ ok: false, text: errorText(err) });
    } finally {
      setRunning(false);
    }
  };

  return (
    <section className="space-y-2" data-testid="sql-console">
      <label className="block text-sm font-semibold">{label}</label>
      <textarea
        data-testid="console-query"
        spellCheck={false}
        rows={4}
        className="w-full rounded-lg border border-slate-300 bg-white p-3 font-mono text-sm dark:border-slate-600 dark:bg-slate-800"
        placeholder={placeholder}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      <button
        type="button"
        data-testid="console-run"
        disabled={running || query.trim() === ""}
        onClick={() => void go()}
        className="flex items-center gap-2 rounded-lg bg-indigo-600 px-4 py-2 text-sm font-semibold text-white disabled:opacity-50"
      >
        {running ? <Loader2 size={15} className="animate-spin" /> : <Play size={15} />}
        {running ? t("table_manager.btn_executing") : t("table_manager.btn_run_query")}
      </button>
      {msg && (
        <div
          data-testid="console-message"
          data-ok={String(msg.ok)}
          className={`whitespace-pre-wrap break-words text-sm font-medium ${msg.ok ? "text-green-600 dark:text-green-400" : "text-red-600 dark:text-red-400"}`}
        >
          {msg.ok ? t("table_manager.success_prefix") : t("table_manager.error_prefix")} {msg.text}
        </div>
      )}
      {grid && <ResultGrid grid={grid} emptyWord={emptyWord} testId="console-grid" />}
    </section>
  );
}
