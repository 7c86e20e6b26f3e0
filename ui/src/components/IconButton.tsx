import type { ReactNode } from "react";

/** A small icon-only button of a table row; `action` names it for tests. */
export default function IconButton({
  title,
  onClick,
  children,
  disabled,
  action,
}: {
  title: string;
  onClick: () => void;
  children: ReactNode;
  disabled?: boolean;
  action: string;
}) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      data-action={action}
      disabled={disabled}
      onClick={onClick}
      className="rounded-md p-1.5 text-slate-500 hover:bg-slate-100 hover:text-indigo-600 disabled:opacity-50 dark:text-slate-400 dark:hover:bg-slate-700 dark:hover:text-indigo-300"
    >
      {children}
    </button>
  );
}
