import { Loader2 } from "lucide-react";
import type { ButtonHTMLAttributes, ReactNode } from "react";

export type ButtonTone = "primary" | "success" | "danger" | "warning" | "plain";

const TONE: Record<ButtonTone, string> = {
  primary: "bg-indigo-600 text-white shadow hover:bg-indigo-700",
  success: "bg-green-500 text-white shadow hover:bg-green-600",
  danger: "bg-red-500 text-white shadow hover:bg-red-600",
  warning: "bg-amber-500 text-white shadow hover:bg-amber-600",
  plain:
    "border border-slate-300 bg-white text-slate-700 hover:bg-slate-50 dark:border-slate-600 dark:bg-slate-800 dark:text-slate-200 dark:hover:bg-slate-700",
};

/** A button with an optional icon; `busy` swaps the icon for a spinner. */
export default function Button({
  tone = "primary",
  icon,
  busy = false,
  className = "",
  children,
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { tone?: ButtonTone; icon?: ReactNode; busy?: boolean }) {
  return (
    <button
      type="button"
      className={`flex items-center gap-2 whitespace-nowrap rounded-lg px-4 py-2 text-sm font-semibold disabled:opacity-60 ${TONE[tone]} ${className}`.trim()}
      {...rest}
    >
      {busy ? <Loader2 size={16} className="animate-spin" /> : icon}
      {children}
    </button>
  );
}
