// The one-line outcome of a database screen's last action.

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
