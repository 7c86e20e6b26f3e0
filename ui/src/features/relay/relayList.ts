// The commands the remote-control relay may call on the relay server's
// behalf, and nothing else. A request names one of them exactly; its
// arguments go to the native side as they came, where they are decoded and
// checked like the page's own.
import { callAsSent, type Command } from "../../native/commandTable";
import { startApache } from "../../native/commands/apache";
import { startMysql, startPostgresql } from "../../native/commands/db_servers";
import {
  countTableRows,
  executeCustomQuery,
  getDatabases,
  getTableData,
  getTableStructure,
  getTables,
  updateTableCell,
} from "../../native/commands/db_browser";
import { getNetworkDetails, getSystemStats, stopService } from "../../native/commands/host";
import {
  localTerminalDisconnect,
  localTerminalResize,
  localTerminalSpawn,
  localTerminalWrite,
} from "../../native/commands/terminals";
import { startCloudflareTunnel } from "../../native/commands/tunnels";
import { getVhosts, syncVhosts } from "../../native/commands/vhosts";

export type RelayedCall = (args: Record<string, unknown>) => Promise<unknown>;

const RELAY_LIST: Command[] = [
  startApache,
  startMysql,
  startPostgresql,
  stopService,
  localTerminalSpawn,
  localTerminalWrite,
  localTerminalResize,
  localTerminalDisconnect,
  getDatabases,
  getTables,
  getTableStructure,
  getTableData,
  countTableRows,
  executeCustomQuery,
  updateTableCell,
  getVhosts,
  syncVhosts,
  startCloudflareTunnel,
  getSystemStats,
  getNetworkDetails,
];

const BY_NAME = new Map<string, RelayedCall>(RELAY_LIST.map((cmd) => [cmd.command, (args) => callAsSent(cmd, args)]));

/** The relayed call for a command name of the list (exact match), or null. */
export function relayedCommand(name: unknown): RelayedCall | null {
  return typeof name === "string" ? (BY_NAME.get(name) ?? null) : null;
}

/** Names whose `sessionId` must be a shell the relay itself opened. */
export const RELAYED_SHELL = {
  spawn: localTerminalSpawn.command,
  disconnect: localTerminalDisconnect.command,
  others: [localTerminalWrite.command, localTerminalResize.command, localTerminalDisconnect.command],
} as const;

/** Names that get defaults filled in from the frame. */
export const RELAY_DEFAULTS = {
  syncVhosts: syncVhosts.command,
  tunnel: startCloudflareTunnel.command,
} as const;
