// Progress shown while database work runs: a card over the screen for a
// batch, a turning icon for a load.
import { Loader2 } from "lucide-react";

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

/** A turning icon over a line of text, filling its box. */
export function BusyText({ text }: { text: string }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-10 text-slate-500">
      <Loader2 className="animate-spin" />
      {text}
    </div>
  );
}
