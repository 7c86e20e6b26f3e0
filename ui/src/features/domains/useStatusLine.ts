// The Domains screen's status line: a text that clears itself a few seconds
// after the last step of a change, and whether the screen is still shown
// (answers that come back later change nothing on a screen that is gone).
import { useCallback, useEffect, useRef } from "react";
import { useFlash } from "../../components/useFlash";

const STATUS_MS = 5000;

export function useStatusLine() {
  const { message: status, show: setStatus, clearLater } = useFlash();
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const clearStatusLater = useCallback(() => clearLater(STATUS_MS), [clearLater]);

  return { status, setStatus, clearStatusLater, live };
}
