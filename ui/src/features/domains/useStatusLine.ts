// The Domains screen's status line: a text that clears itself after a few
// seconds, and whether the screen is still shown (answers that come back
// later change nothing on a screen that is gone).
import { useCallback, useEffect, useRef, useState } from "react";

const STATUS_MS = 5000;

export function useStatusLine() {
  const [status, setStatus] = useState("");
  const live = useRef(true);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    live.current = true;
    const own = timers.current;
    return () => {
      live.current = false;
      own.forEach(clearTimeout);
    };
  }, []);

  const clearStatusLater = useCallback(() => {
    const id = setTimeout(() => {
      timers.current.delete(id);
      if (live.current) setStatus("");
    }, STATUS_MS);
    timers.current.add(id);
  }, []);

  return { status, setStatus, clearStatusLater, live };
}
