// The events the native side sends to the page, with their payload types.
// Terminal events carry the session id after the colon.
import { listen as listenRaw, type Unlisten } from "./bridge";

/** How far a version download is (`total` is null when the server did not say). */
export interface DownloadProgress {
  kind: "php" | "mysql" | "postgresql";
  version: string;
  received: number;
  total: number | null;
}

export interface EventMap {
  "varnoke://window-created": { label: string };
  "varnoke://window-error": { label: string; error: string };
  download_progress: DownloadProgress;
  [ssh: `ssh_output:${string}`]: string;
  [ssh: `ssh_closed:${string}`]: string;
  [local: `local_output:${string}`]: string;
  [local: `local_closed:${string}`]: string;
}

export type EventName = keyof EventMap;

/** Subscribes to a native event; the returned function unsubscribes. */
export function on<E extends EventName>(event: E, handler: (payload: EventMap[E]) => void): Unlisten {
  return listenRaw<EventMap[E]>(event, handler);
}

export const terminalEvents = {
  sshOutput: (sessionId: string) => `ssh_output:${sessionId}` as const,
  sshClosed: (sessionId: string) => `ssh_closed:${sessionId}` as const,
  localOutput: (sessionId: string) => `local_output:${sessionId}` as const,
  localClosed: (sessionId: string) => `local_closed:${sessionId}` as const,
};
