import type { ReactNode } from "react";

/** A dialog over the screen: a title, its content and a row of buttons. */
export default function Modal({
  title,
  children,
  footer,
  testId,
  wide = false,
}: {
  title: ReactNode;
  children: ReactNode;
  footer?: ReactNode;
  testId?: string;
  wide?: boolean;
}) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-6 backdrop-blur-sm" data-testid={testId}>
      <div
        role="dialog"
        className={`flex max-h-full w-full flex-col rounded-2xl bg-white shadow-2xl dark:bg-slate-800 ${wide ? "h-full max-w-6xl" : "max-w-lg"}`}
      >
        <h3 className="border-b border-slate-200 px-6 py-4 text-lg font-semibold dark:border-slate-700">{title}</h3>
        <div className={`min-h-0 flex-1 px-6 py-5 ${wide ? "flex flex-col" : "space-y-4 overflow-y-auto"}`}>{children}</div>
        {footer && (
          <div className="flex justify-end gap-3 border-t border-slate-200 px-6 py-4 dark:border-slate-700">{footer}</div>
        )}
      </div>
    </div>
  );
}
