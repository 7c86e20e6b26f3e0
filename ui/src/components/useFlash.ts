import { useCallback, useEffect, useRef, useState } from "react";

/**
 * One message shown for a while: `flash(text, ms)` shows it and clears
 * whatever the message is when `ms` runs out (each call its own timer);
 * `show(text)` shows it until the next message; `clearLater(ms)` clears
 * whatever the message is when `ms` runs out.
 */
export function useFlash(): {
  message: string;
  flash: (text: string, ms: number) => void;
  show: (text: string) => void;
  clearLater: (ms: number) => void;
} {
  const [message, setMessage] = useState("");
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const own = timers.current;
    return () => own.forEach(clearTimeout);
  }, []);
  const clearLater = useCallback((ms: number) => {
    const id = setTimeout(() => {
      timers.current.delete(id);
      setMessage("");
    }, ms);
    timers.current.add(id);
  }, []);
  const flash = useCallback(
    (text: string, ms: number) => {
      setMessage(text);
      clearLater(ms);
    },
    [clearLater],
  );
  return { message, flash, show: setMessage, clearLater };
}
