import { useCallback, useEffect, useRef, useState } from "react";

/**
 * One message shown for a while: `flash(text, ms)` shows it and clears
 * whatever the message is when `ms` runs out (each call its own timer);
 * `show(text)` shows it until the next message.
 */
export function useFlash(): { message: string; flash: (text: string, ms: number) => void; show: (text: string) => void } {
  const [message, setMessage] = useState("");
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const own = timers.current;
    return () => own.forEach(clearTimeout);
  }, []);
  const flash = useCallback((text: string, ms: number) => {
    setMessage(text);
    const id = setTimeout(() => {
      timers.current.delete(id);
      setMessage("");
    }, ms);
    timers.current.add(id);
  }, []);
  return { message, flash, show: setMessage };
}
