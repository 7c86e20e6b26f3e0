import type { ReactNode } from "react";

const ROW_CLASS =
  "rounded-md p-1.5 text-slate-500 hover:bg-slate-100 hover:text-indigo-600 disabled:opacity-50 dark:text-slate-400 dark:hover:bg-slate-700 dark:hover:text-indigo-300";

/** A small button titled by its tooltip (a table row's by default); `action` names it for tests. */
export default function IconButton({
  title,
  onClick,
  children,
  disabled,
  action,
  className = ROW_CLASS,
}: {
  title: string;
  onClick: () => void;
  children: ReactNode;
  disabled?: boolean;
  action: string;
  className?: string;
}) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      data-action={action}
      disabled={disabled}
      onClick={onClick}
      className={className}
    >
      {children}
    </button>
  );
}
