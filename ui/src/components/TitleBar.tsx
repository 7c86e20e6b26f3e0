import { X } from "lucide-react";
import type { MouseEvent, ReactNode } from "react";

/**
 * Marks an element of a frameless window's title bar that drags the window
 * (a double click maximizes it). The shell looks at the element pressed
 * itself, so each text of the bar carries the mark too.
 */
export const DRAG_REGION = { "data-varnoke-drag-region": "" } as const;

/**
 * The title bar of a frameless window: `children` in a bar that drags the
 * window and, at its right, the close button. The button acts on mouse-down
 * (the window may be gone before the click ends) and on click.
 */
export default function TitleBar({
  className,
  closeClassName,
  closeLabel,
  onClose,
  children,
}: {
  className: string;
  closeClassName: string;
  closeLabel?: string;
  onClose: (e: MouseEvent) => void;
  children: ReactNode;
}) {
  return (
    <header {...DRAG_REGION} className={className}>
      {children}
      <button
        type="button"
        data-varnoke-drag-region="false"
        data-action="close"
        title={closeLabel}
        aria-label={closeLabel ?? "×"}
        className={`ml-auto rounded-md p-1 ${closeClassName}`}
        onMouseDown={onClose}
        onClick={onClose}
      >
        <X size={16} />
      </button>
    </header>
  );
}
