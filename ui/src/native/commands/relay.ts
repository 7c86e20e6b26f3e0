// The commands the remote-control relay may call on the relay server's
// behalf, and nothing else. A request names one of them exactly; its
// arguments go to the native side as they came, where they are decoded and
// checked like the page's own.
import { call, type CallArgs, type CommandName } from "../commandMap";

export type RelayedCall = (args: Record<string, unknown>) => Promise<unknown>;

function relayed<C extends CommandName>(cmd: C): [C, RelayedCall] {
  return [cmd, (args) => call(cmd, ...([args] as unknown as CallArgs<C>))];
}

const RELAY_LIST = new Map<string, RelayedCall>([
  relayed("start_apache"),
  relayed("start_mysql"),
  relayed("start_postgresql"),
  relayed("stop_service"),
  relayed("local_terminal_spawn"),
  relayed("local_terminal_write"),
  relayed("local_terminal_resize"),
  relayed("local_terminal_disconnect"),
  relayed("get_databases"),
  relayed("get_tables"),
  relayed("get_table_structure"),
  relayed("get_table_data"),
  relayed("count_table_rows"),
  relayed("execute_custom_query"),
  relayed("update_table_cell"),
  relayed("get_vhosts"),
  relayed("sync_vhosts"),
  relayed("start_cloudflare_tunnel"),
  relayed("get_system_stats"),
  relayed("get_network_details"),
]);

/** The relayed call for a command name of the list (exact match), or null. */
export function relayedCommand(name: unknown): RelayedCall | null {
  return typeof name === "string" ? (RELAY_LIST.get(name) ?? null) : null;
}

/** Names whose `sessionId` must be a shell the relay itself opened. */
export const RELAYED_SHELL = {
  spawn: "local_terminal_spawn",
  disconnect: "local_terminal_disconnect",
  others: ["local_terminal_write", "local_terminal_resize", "local_terminal_disconnect"],
} as const;

/** Names that get defaults filled in from the frame. */
export const RELAY_DEFAULTS = {
  syncVhosts: "sync_vhosts",
  tunnel: "start_cloudflare_tunnel",
} as const;
