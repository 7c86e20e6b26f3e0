// The shells the relay server opened on this machine. The server may type
// into, resize and close only these; the user's own shells are never its.
// They all end when the relay goes off or the connection drops.
import { reportError } from "../../frame/reportError";
import { errorText, type Unlisten } from "../../native/bridge";
import { callAsSent } from "../../native/commandTable";
import { localTerminalDisconnect, localTerminalSpawn } from "../../native/commands/terminals";
import { on, terminalEvents } from "../../native/events";
import { isPlainObject, type RelayOutlet } from "./relayConnection";

/** Relayed shell ids are texts; anything else names no shell. */
export function sessionIdOf(payload: unknown): string | null {
  return isPlainObject(payload) && typeof payload.sessionId === "string" ? payload.sessionId : null;
}

export class RelayedShells {
  /** Session id → its event subscriptions (none for shells opened through a command). */
  private readonly shells = new Map<string, Unlisten[]>();

  has(sessionId: string): boolean {
    return this.shells.has(sessionId);
  }

  /** Whether the payload's `sessionId` names one of the server's shells. */
  owns(payload: unknown): payload is Record<string, unknown> {
    const id = sessionIdOf(payload);
    return id !== null && this.shells.has(id);
  }

  /** A shell the server opened through a relayed command: its own, without output relayed. */
  adopt(sessionId: string): void {
    this.shells.set(sessionId, []);
  }

  /**
   * Opens a shell for the server, whose output and end go back on `outlet`.
   * A shell whose connection closed, or that was dropped, while it started is
   * ended at once.
   */
  async spawn(payload: unknown, outlet: RelayOutlet): Promise<void> {
    if (!isPlainObject(payload)) return;
    const sessionId = sessionIdOf(payload);
    if (sessionId === null || this.shells.has(sessionId)) return;
    const subs = [
      on(terminalEvents.localOutput(sessionId), (output) => outlet.send("remote_terminal_output", { sessionId, output })),
      on(terminalEvents.localClosed(sessionId), () => outlet.send("remote_terminal_closed", { sessionId })),
    ];
    this.shells.set(sessionId, subs);
    try {
      await callAsSent(localTerminalSpawn, payload);
      if (!outlet.open() || !this.shells.has(sessionId)) {
        subs.forEach((off) => off());
        await localTerminalDisconnect({ sessionId });
      }
    } catch (err) {
      this.drop(sessionId);
      reportError("Lỗi khởi tạo PTY:", errorText(err));
    }
  }

  /** Ends the payload's shell when it is one of the server's. */
  async close(payload: unknown): Promise<void> {
    if (!this.owns(payload)) return;
    const sessionId = sessionIdOf(payload)!;
    try {
      await localTerminalDisconnect({ sessionId });
    } catch {
      // Already gone.
    }
    this.drop(sessionId);
  }

  /** Forgets a shell: it is not the server's any more, and its output is no longer relayed. */
  drop(sessionId: string): void {
    this.shells.get(sessionId)?.forEach((off) => off());
    this.shells.delete(sessionId);
  }

  /** Ends every shell opened for the server. */
  closeAll(): void {
    for (const sessionId of [...this.shells.keys()]) {
      this.drop(sessionId);
      localTerminalDisconnect({ sessionId }).catch(() => {});
    }
  }
}
