// One terminal window: title bar, the terminal and a status bar around one
// session. The output listeners are registered before the session is opened,
// so its first output is never lost; events that come before the opening's
// answer wait for it, so the terminal shows the session in its own order. The
// session is closed however the window goes: its close button, the page being
// unloaded, or the screen being unmounted.
import { useEffect, useRef, useState } from "react";
import TitleBar, { DRAG_REGION } from "../../components/TitleBar";
import { reportError } from "../../frame/reportError";
import { closeWindow, errorText } from "../../native/bridge";
import { on, type EventName } from "../../native/events";
import { createTerminal } from "./terminal";

export type Status = "connecting" | "connected" | "error" | "disconnected";

export const ESC = "\x1b";
export const paint = (code: string, text: string) => `${ESC}[${code}m${text}${ESC}[0m`;

/** What one kind of session (SSH or local) needs of the frame. */
export interface SessionKind {
  sessionId: string;
  outputEvent: EventName;
  closedEvent: EventName;
  /** The lines written before the session opens. */
  opening: string;
  open(): Promise<string>;
  /** What a successful opening writes (may be empty). */
  opened(answer: string): string;
  failed(error: string): string;
  closedText: string;
  write(data: string): Promise<unknown>;
  resize(cols: number, rows: number): Promise<unknown>;
  disconnect(): Promise<unknown>;
}

const STATUS_COLOUR: Record<Status, string> = {
  connecting: "text-yellow-400",
  connected: "text-emerald-400",
  error: "text-red-400",
  disconnected: "text-slate-400",
};

/**
 * Runs `kind`'s session in the element `box` points at, from the screen's
 * mount to its unmount; the session is not opened again when `kind` is
 * rebuilt for the same session id.
 */
function useTerminalSession(kind: SessionKind) {
  const [status, setStatus] = useState<Status>("connecting");
  const [error, setError] = useState("");
  const box = useRef<HTMLDivElement>(null);
  const kindRef = useRef(kind);
  kindRef.current = kind;
  const ended = useRef(false);

  const endSession = () => {
    if (ended.current) return Promise.resolve();
    ended.current = true;
    return kindRef.current.disconnect().then(
      () => undefined,
      (err) => reportError(errorText(err)),
    );
  };

  useEffect(() => {
    const k = kindRef.current;
    const term = createTerminal();
    term.open(box.current!);
    term.fit();
    term.write(k.opening);
    let alive = true;
    let opened = false;
    let closed = false;
    // The session's events may overtake the answer that opens it (its
    // output, even its end): until that answer they are held, then replayed.
    let answered = false;
    const held: (() => void)[] = [];
    const afterAnswer = (fn: (payload: unknown) => void) => (payload: unknown) => {
      if (answered) fn(payload);
      else held.push(() => fn(payload));
    };
    const replayHeld = () => {
      answered = true;
      for (const fn of held.splice(0)) fn();
    };

    const offOutput = on(k.outputEvent, afterAnswer((payload) => term.write(String(payload))));
    const offClosed = on(
      k.closedEvent,
      afterAnswer(() => {
        closed = true;
        setStatus("disconnected");
        term.write(`\r\n${paint("33", k.closedText)}\r\n`);
      }),
    );
    const input = term.onData((data) => void k.write(data).catch((err) => reportError(errorText(err))));
    const sendSize = () => void k.resize(term.cols, term.rows).catch((err) => reportError(errorText(err)));
    const refit = () => {
      term.fit();
      if (opened && !closed) sendSize();
    };
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(refit);
    observer?.observe(box.current!);

    k.open().then(
      (answer) => {
        if (!alive) return;
        opened = true;
        setStatus("connected");
        term.write(k.opened(String(answer)));
        replayHeld();
        // The session starts at its own size; it takes the fitted one now.
        if (!closed) sendSize();
      },
      (err) => {
        if (!alive) return;
        const text = errorText(err);
        setStatus("error");
        setError(text);
        term.write(k.failed(text));
        replayHeld();
      },
    );

    const onUnload = () => void endSession();
    window.addEventListener("beforeunload", onUnload);
    window.addEventListener("pagehide", onUnload);
    return () => {
      alive = false;
      window.removeEventListener("beforeunload", onUnload);
      window.removeEventListener("pagehide", onUnload);
      offOutput();
      offClosed();
      input.dispose();
      observer?.disconnect();
      void endSession();
      term.dispose();
    };
    // The session lives as long as the window's screen.
  }, [kind.sessionId]);

  /** The close button: the session ends before the window goes. */
  const close = async () => {
    await endSession();
    await closeWindow().catch((err) => reportError(errorText(err)));
  };

  return { status, error, box, close };
}

export default function TerminalFrame({
  kind,
  heading,
  statusText,
  closeTitle,
}: {
  kind: SessionKind;
  heading: string;
  statusText: (s: Status) => string;
  closeTitle?: string;
}) {
  const { status, error, box, close } = useTerminalSession(kind);
  const statusLabel = <span className={STATUS_COLOUR[status]} data-testid="term-status">● {statusText(status)}</span>;
  return (
    <div className="flex h-screen select-none flex-col bg-[#0d1117] font-mono" data-testid="terminal-window" data-status={status}>
      <TitleBar
        className="flex h-11 shrink-0 items-center gap-3 border-b border-[#30363d] bg-[#161b22] px-4"
        closeClassName="text-slate-400 hover:bg-[#30363d] hover:text-white"
        closeLabel={closeTitle}
        onClose={() => void close()}
      >
        <span {...DRAG_REGION} className="truncate text-xs font-semibold text-slate-400" data-testid="term-heading">
          {heading}
        </span>
        <span {...DRAG_REGION} className="text-xs">
          {statusLabel}
        </span>
      </TitleBar>
      <div className="min-h-0 flex-1 p-2">
        <div ref={box} className="h-full w-full select-text" data-testid="terminal" />
      </div>
      <footer className="flex h-6 shrink-0 items-center gap-3 border-t border-[#30363d] bg-[#161b22] px-4 text-[10px] text-slate-400">
        {statusLabel}
        {error && (
          <span className="min-w-0 truncate text-red-400" title={error} data-testid="term-error">
            {error}
          </span>
        )}
        <span className="ml-auto truncate">{heading}</span>
      </footer>
    </div>
  );
}
