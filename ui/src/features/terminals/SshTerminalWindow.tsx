// A shell on a vault server over SSH, in a window of its own.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { randomPart, type ServerWindowProps } from "../../frame/windows";
import { sshConnectByServerId, sshDisconnect, sshResize, sshWrite } from "../../native/commands/terminals";
import { terminalEvents } from "../../native/events";
import TerminalFrame, { paint, type SessionKind } from "./TerminalFrame";

export default function SshTerminalWindow({ serverId, serverName, serverHost }: ServerWindowProps) {
  const { t } = useTranslation();
  const [sessionId] = useState(() => `ssh_${serverId}_${Date.now()}_${randomPart()}`);
  const kind: SessionKind = {
    sessionId,
    outputEvent: terminalEvents.sshOutput(sessionId),
    closedEvent: terminalEvents.sshClosed(sessionId),
    opening: `${paint("1;34", t("ssh.title_terminal"))}\r\n${paint("90", t("ssh.connecting_to", { serverName }))}\r\n\r\n`,
    open: () => sshConnectByServerId({ sessionId, serverId }),
    opened: (answer) => `${paint("32", `✓ ${answer}`)}\r\n`,
    failed: (error) => `${paint("31", t("ssh.error_connect") + error)}\r\n`,
    closedText: t("ssh.connection_closed"),
    write: (data) => sshWrite({ sessionId, data }),
    resize: (cols, rows) => sshResize({ sessionId, cols, rows }),
    disconnect: () => sshDisconnect({ sessionId }),
  };
  return (
    <TerminalFrame
      kind={kind}
      heading={`${serverName} - ${serverHost}`}
      statusText={(s) => t(`ssh.status_${s}`)}
      closeTitle={t("ssh.btn_close")}
    />
  );
}
