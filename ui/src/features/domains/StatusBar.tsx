/** A status reads as a warning when it holds the Vietnamese word for error or the warning sign. */
export function isErrorStatus(status: string): boolean {
  return status.includes("Lỗi") || status.includes("⚠️");
}

/** The screen's status bar: hidden while empty, amber for a warning, green otherwise. */
export default function StatusBar({ status }: { status: string }) {
  if (!status) return null;
  const warn = isErrorStatus(status);
  return (
    <div
      data-testid="domains-status"
      data-tone={warn ? "warning" : "ok"}
      className={`rounded-xl border px-4 py-3 text-sm font-medium ${
        warn
          ? "border-amber-300 bg-amber-50 text-amber-800 dark:border-amber-700 dark:bg-amber-900/30 dark:text-amber-200"
          : "border-green-300 bg-green-50 text-green-800 dark:border-green-700 dark:bg-green-900/30 dark:text-green-200"
      }`}
    >
      {status}
    </div>
  );
}
