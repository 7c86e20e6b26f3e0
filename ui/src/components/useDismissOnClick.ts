import { useEffect, useRef } from "react";

/** While `open`, the next click anywhere in the page calls `dismiss` (a menu closes). */
export function useDismissOnClick(open: boolean, dismiss: () => void): void {
  const latest = useRef(dismiss);
  latest.current = dismiss;
  useEffect(() => {
    if (!open) return;
    const onClick = () => latest.current();
    document.addEventListener("click", onClick);
    return () => document.removeEventListener("click", onClick);
  }, [open]);
}
