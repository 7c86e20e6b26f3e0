/** A status reads as a warning when it holds the Vietnamese word for error or the warning sign. */
export function isErrorStatus(status: string): boolean {
  return status.includes("Lỗi") || status.includes("⚠️");
}

function Bar({ text, testId }: { text: string; testId: string }) {
  const warn = isErrorStatus(text);
  return (
    <div
      data-testid={testId}
      data-tone={warn ? "warning" : "ok"}
      className={`rounded-xl border px-4 py-3 text-sm font-medium ${
        warn
          ? "border-amber-300 bg-amber-50 text-amber-800 dark:border-amber-700 dark:bg-amber-900/30 dark:text-amber-200"
          : "border-green-300 bg-green-50 text-green-800 dark:border-green-700 dark:bg-green-900/30 dark:text-green-200"
      }`}
    >
      {text}
    </div>
  );
}

/**
 * The screen's status bar: hidden while empty, amber for a warning, green
 * otherwise. Below it, the last save's notice of stored sites it left out,
 * which stays until the next save.
 */
export default function StatusBar({ status, notice = "" }: { status: string; notice?: string }) {
  if (!status && !notice) return null;
  return (
    <div className="space-y-2">
      {status && <Bar text={status} testId="domains-status" />}
      {notice && <Bar text={notice} testId="domains-notice" />}
    </div>
  );
}
