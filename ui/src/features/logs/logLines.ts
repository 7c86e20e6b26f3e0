// How the System logs screen turns a log text into its shown lines.

export type LineTone = "error" | "warning" | "ok" | "plain";

/** The non-blank lines holding the filter text, any case. */
export function logLines(text: string, filter: string): string[] {
  const needle = filter.toLowerCase();
  return text.split("\n").filter((l) => l.trim() !== "" && l.toLowerCase().includes(needle));
}

/** A line's colour by its upper-case form: the first rule that matches. */
export function logTone(line: string): LineTone {
  const up = line.toUpperCase();
  if (up.includes("[ERROR]") || up.includes("FATAL") || up.includes(" CRITICAL ")) return "error";
  if (up.includes("[WARN]") || up.includes("WARNING")) return "warning";
  if (up.includes("[OK]") || up.includes("SUCCESS")) return "ok";
  return "plain";
}
