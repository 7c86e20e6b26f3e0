// Small pieces shared by the database screens and the tables windows.
import { AlertTriangle, CheckCircle2, Loader2, XCircle } from "lucide-react";
import toast, { Toaster } from "react-hot-toast";
import { useTranslation } from "react-i18next";
import { reportError } from "../../frame/reportError";
import { FIXED } from "../../i18n/fixed";
import type { Cell, Grid } from "./grid";

/** A status line: red when it holds ❌ or ⚠️, green otherwise; hidden when empty. */
export function StatusLine({ text, testId }: { text: string; testId: string }) {
  if (!text) return null;
  const bad = text.includes("❌") || text.includes("⚠️");
  return (
    <div
      data-testid={testId}
      data-tone={bad ? "error" : "success"}
      className={`whitespace-pre-wrap rounded-lg border px-4 py-2 text-sm font-medium ${
        bad
          ? "border-red-200 bg-red-50 text-red-700 dark:border-red-800 dark:bg-red-900/30 dark:text-red-300"
          : "border-green-200 bg-green-50 text-green-700 dark:border-green-800 dark:bg-green-900/30 dark:text-green-300"
      }`}
    >
      {text}
    </div>
  );
}

/** A progress card over everything: a title, a line, the active item and a bar. */
export function ProgressCard({
  testId,
  title,
  line,
  active,
  fraction,
  footer,
}: {
  testId: string;
  title: string;
  line: string;
  active: string;
  fraction: number;
  footer: string;
}) {
  return (
    <div className="fixed inset-0 z-[60] flex items-center justify-center bg-black/50 p-6" data-testid={testId}>
      <div className="w-full max-w-md space-y-3 rounded-2xl bg-white p-6 shadow-2xl dark:bg-slate-800">
        <h3 className="text-lg font-semibold">{title}</h3>
        <div className="text-sm" data-testid={`${testId}-line`}>
          {line}
        </div>
        {active && (
          <div className="truncate text-sm text-slate-500" data-testid={`${testId}-active`}>
            {active}
          </div>
        )}
        <div className="h-2 overflow-hidden rounded-full bg-slate-200 dark:bg-slate-700">
          <div className="h-full bg-indigo-600 transition-all" style={{ width: `${Math.min(1, Math.max(0, fraction)) * 100}%` }} />
        </div>
        <div className="flex items-center gap-2 text-xs text-slate-500">
          <Loader2 size={14} className="animate-spin" />
          {footer}
        </div>
      </div>
    </div>
  );
}

/** Where a batch shown in a progress card stands: the index and the name in hand. */
export interface BatchStep {
  current: number;
  activeDb: string;
}

/**
 * Runs `step` for each name in turn and tells `show` which one is in hand; a
 * failed step is logged, handed to `failed` and the batch goes on. At the end
 * every name counts as done and `doneText` is the active item. Answers how
 * many steps succeeded.
 */
export async function runBatch(
  names: readonly string[],
  step: (name: string) => Promise<unknown>,
  show: (at: BatchStep) => void,
  doneText: string,
  failed?: (name: string, err: unknown) => void,
): Promise<number> {
  let done = 0;
  for (const [i, name] of names.entries()) {
    show({ current: i, activeDb: name });
    try {
      await step(name);
      done++;
    } catch (err) {
      reportError(err);
      failed?.(name, err);
    }
  }
  show({ current: names.length, activeDb: doneText });
  return done;
}

export type ToastKind = "success" | "error";

const CORNER = "corner";

/**
 * Shows `text` in the bottom right corner for 3 s, in place of the one shown
 * there before; the window renders <CornerToaster />.
 */
export function cornerToast(text: string, kind: ToastKind): void {
  toast.custom(
    <div
      data-testid="corner-toast"
      data-kind={kind}
      className={`flex max-w-md items-center gap-2 rounded-lg px-4 py-3 text-sm text-white shadow-lg ${
        kind === "success" ? "bg-green-600" : "bg-red-600"
      }`}
    >
      {kind === "success" ? <CheckCircle2 size={16} /> : <XCircle size={16} />}
      <span className="whitespace-pre-wrap break-all">{text}</span>
    </div>,
    { id: CORNER, toasterId: CORNER, duration: 3000, removeDelay: 0 },
  );
}

/** Where the corner toasts of a window show. */
export function CornerToaster() {
  return <Toaster toasterId={CORNER} position="bottom-right" containerStyle={{ zIndex: 70 }} />;
}

/**
 * A read-only result grid; `emptyWord` shows empty cells as that word (psql's
 * NULL), `maxHeight` is the Tailwind class that bounds its scrolling box.
 */
export function ResultGrid({
  grid,
  emptyWord,
  testId,
  maxHeight = "max-h-80",
}: {
  grid: Grid;
  emptyWord?: string;
  testId: string;
  maxHeight?: string;
}) {
  return (
    <div className={`${maxHeight} overflow-auto rounded-lg border border-slate-200 dark:border-slate-700`} data-testid={testId}>
      <table className="min-w-full text-left font-mono text-xs">
        <GridHead columns={grid.columns} />
        <tbody>
          {grid.rows.map((row, r) => (
            <RaggedAwareRow key={r} ragged={grid.ragged[r]}>
              {row.map((cell, i) => (
                <td key={i} className="max-w-xs truncate whitespace-nowrap px-3 py-1.5" title={cell ?? undefined}>
                  <CellText cell={cell} emptyWord={emptyWord} />
                </td>
              ))}
            </RaggedAwareRow>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function CellText({ cell, emptyWord }: { cell: Cell; emptyWord?: string }) {
  if (cell === null) return <span className="italic text-slate-400" data-null="true">{FIXED.tables.nullMarker}</span>;
  if (cell === "" && emptyWord) return <span className="italic text-slate-400">{emptyWord}</span>;
  return <>{cell}</>;
}

/** A grid row; one that does not match the columns is marked and explained. */
export function RaggedAwareRow({ ragged, children, ...rest }: { ragged: boolean; children: React.ReactNode } & React.HTMLAttributes<HTMLTableRowElement>) {
  const { t } = useTranslation();
  return (
    <tr
      {...rest}
      data-ragged={ragged ? "true" : undefined}
      title={ragged ? t("table_viewer.ragged_row") : rest.title}
      className={`border-t border-slate-100 dark:border-slate-800 ${ragged ? "bg-amber-50 dark:bg-amber-900/20" : ""} ${rest.className ?? ""}`}
    >
      {children}
      {ragged && (
        <td className="px-2">
          <AlertTriangle size={13} className="text-amber-500" />
        </td>
      )}
    </tr>
  );
}

/** The header row of a result grid. */
export function GridHead({ columns }: { columns: string[] }) {
  return (
    <thead className="sticky top-0 bg-slate-100 dark:bg-slate-800">
      <tr>
        {columns.map((c, i) => (
          <th key={i} className="whitespace-nowrap px-3 py-2 font-semibold">
            {c}
          </th>
        ))}
      </tr>
    </thead>
  );
}

/** A turning icon over a line of text, filling its box. */
export function BusyText({ text }: { text: string }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-10 text-slate-500">
      <Loader2 className="animate-spin" />
      {text}
    </div>
  );
}
