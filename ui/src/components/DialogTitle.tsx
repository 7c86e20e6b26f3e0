import { X } from "lucide-react";
import type { ReactNode } from "react";

/**
 * A dialog title with the close mark at its right. `closeLabel` names the
 * mark for assistive tools, `closeTitle` is its tooltip (none when absent).
 */
export default function DialogTitle({
  children,
  onClose,
  closeLabel = "close",
  closeTitle,
  closeTestId = "dialog-close",
}: {
  children: ReactNode;
  onClose: () => void;
  closeLabel?: string;
  closeTitle?: string;
  closeTestId?: string;
}) {
  return (
    <span className="flex items-center justify-between gap-4">
      <span>{children}</span>
      <button
        type="button"
        data-testid={closeTestId}
        title={closeTitle}
        aria-label={closeLabel}
        onClick={onClose}
        className="rounded-md p-1 text-slate-400 hover:bg-slate-100 hover:text-slate-700 dark:hover:bg-slate-700 dark:hover:text-slate-200"
      >
        <X size={18} />
      </button>
    </span>
  );
}
