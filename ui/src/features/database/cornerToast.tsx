// The tables windows' toasts: one at a time, in the bottom right corner.
import { CheckCircle2, XCircle } from "lucide-react";
import toast, { Toaster } from "react-hot-toast";

export type ToastKind = "success" | "error";

const CORNER = "corner";

/**
 * Shows `text` in the bottom right corner for 3 s, in place of the one shown
 * there before; the window renders <CornerToaster />.
 */
export function cornerToast(text: string, kind: ToastKind): void {
  toast.custom(
    <div
      data-testid="corner-toast"
      data-kind={kind}
      className={`flex max-w-md items-center gap-2 rounded-lg px-4 py-3 text-sm text-white shadow-lg ${
        kind === "success" ? "bg-green-600" : "bg-red-600"
      }`}
    >
      {kind === "success" ? <CheckCircle2 size={16} /> : <XCircle size={16} />}
      <span className="whitespace-pre-wrap break-all">{text}</span>
    </div>,
    { id: CORNER, toasterId: CORNER, duration: 3000, removeDelay: 0 },
  );
}

/** Where the corner toasts of a window show. */
export function CornerToaster() {
  return <Toaster toasterId={CORNER} position="bottom-right" containerStyle={{ zIndex: 70 }} />;
}
