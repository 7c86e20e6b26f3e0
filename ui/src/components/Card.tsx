import type { HTMLAttributes, ReactNode } from "react";

export const CARD_CLASS =
  "rounded-2xl border border-slate-200 bg-white p-6 shadow-sm dark:border-slate-700 dark:bg-slate-800";

/** The white rounded panel every screen lays its content on. */
export default function Card({
  className = "",
  children,
  ...rest
}: HTMLAttributes<HTMLDivElement> & { children?: ReactNode }) {
  return (
    <div className={`${CARD_CLASS} ${className}`.trim()} {...rest}>
      {children}
    </div>
  );
}
