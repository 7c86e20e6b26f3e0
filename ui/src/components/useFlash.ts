import { useCallback, useEffect, useRef, useState } from "react";

/**
 * How a message reads: "ok" for a success or a note of progress, "error" for
 * a failure. Whoever sets a message knows which it is (a call that resolved
 * or one that was rejected); its text is never read for it, as the page's own
 * texts come in three languages and the native side's error texts in several
 * wordings.
 */
export type Tone = "ok" | "error";

/**
 * One message shown for a while, with its tone: `flash(text, ms, tone)` shows
 * it and clears whatever the message is when `ms` runs out (each call its own
 * timer); `show(text, tone)` shows it until the next message; `clearLater(ms)`
 * clears whatever the message is when `ms` runs out. The tone is "ok" unless
 * given.
 */
export function useFlash(): {
  message: string;
  tone: Tone;
  flash: (text: string, ms: number, tone?: Tone) => void;
  show: (text: string, tone?: Tone) => void;
  clearLater: (ms: number) => void;
} {
  const [shown, setShown] = useState<{ text: string; tone: Tone }>({ text: "", tone: "ok" });
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const own = timers.current;
    return () => own.forEach(clearTimeout);
  }, []);
  const show = useCallback((text: string, tone: Tone = "ok") => setShown({ text, tone }), []);
  const clearLater = useCallback(
    (ms: number) => {
      const id = setTimeout(() => {
        timers.current.delete(id);
        show("");
      }, ms);
      timers.current.add(id);
    },
    [show],
  );
  const flash = useCallback(
    (text: string, ms: number, tone: Tone = "ok") => {
      show(text, tone);
      clearLater(ms);
    },
    [show, clearLater],
  );
  return { message: shown.text, tone: shown.tone, flash, show, clearLater };
}
