// The console's lines: their fixed texts (../i18n/fixed), colour and time stamp.
import { FIXED } from "../i18n/fixed";

export const FIRST_LINE = FIXED.console.firstLine;
export const LOADING = FIXED.console.loading;
export const FALLBACK_VERSION = FIXED.console.fallbackVersion;
export const line = FIXED.console;

export type LineTone = "error" | "success" | "system" | "info" | "plain";

/** The colour of a console line: the first matching tag wins. */
export function lineTone(text: string): LineTone {
  if (text.includes("[ERROR]")) return "error";
  if (text.includes("[SUCCESS]")) return "success";
  if (text.includes("[SYSTEM]") || text.includes("[CONFIG]")) return "system";
  if (text.includes("[INFO]")) return "info";
  return "plain";
}

/** "[time of day] text", the time in the web view's locale form. */
export function stampLine(text: string, now: Date = new Date()): string {
  return `[${now.toLocaleTimeString()}] ${text}`;
}
