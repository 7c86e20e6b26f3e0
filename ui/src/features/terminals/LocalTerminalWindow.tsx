// A shell on this PC, started in a folder (a site's, from the Domains screen).
import { useState } from "react";
import { randomPart } from "../../frame/windows";
import { FIXED } from "../../i18n/fixed";
import { localTerminalDisconnect, localTerminalResize, localTerminalSpawn, localTerminalWrite } from "../../native/commands/terminals";
import { terminalEvents } from "../../native/events";
import TerminalFrame, { paint, type SessionKind } from "./TerminalFrame";

const L = FIXED.localTerminal;

/** Read from the window's address by the screen table. */
export interface LocalTerminalWindowProps {
  initialPath: string;
  title: string;
}

export default function LocalTerminalWindow({ initialPath, title }: LocalTerminalWindowProps) {
  const [sessionId] = useState(() => `local_${Date.now()}_${randomPart()}`);
  const kind: SessionKind = {
    sessionId,
    outputEvent: terminalEvents.localOutput(sessionId),
    closedEvent: terminalEvents.localClosed(sessionId),
    opening: `${paint("1;34", L.banner)}\r\n${paint("90", L.directory + initialPath)}\r\n\r\n`,
    open: () => localTerminalSpawn({ sessionId, initialPath }),
    opened: () => "",
    failed: (error) => `${paint("31", L.error + error)}\r\n`,
    closedText: L.closed,
    write: (data) => localTerminalWrite({ sessionId, data }),
    resize: (cols, rows) => localTerminalResize({ sessionId, cols, rows }),
    disconnect: () => localTerminalDisconnect({ sessionId }),
  };
  return <TerminalFrame kind={kind} heading={title} statusText={(s) => s} />;
}
