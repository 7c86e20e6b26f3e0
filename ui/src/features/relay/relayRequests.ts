// The orders the relay server may give this page: one handler per socket
// event in RELAY_REQUESTS, and no other event is listened to. A relayed
// command is one of the relay list (relayList.ts) and nothing else; one that
// names a shell reaches only the shells opened for the server.
import { reportError } from "../../frame/reportError";
import type { ServiceRecord } from "../../frame/storage";
import { errorText } from "../../native/bridge";
import { callAsSent } from "../../native/commandTable";
import { localTerminalDisconnect, localTerminalResize, localTerminalWrite } from "../../native/commands/terminals";
import { WS, blank, isPlainObject, outletNow, type RelayConnection } from "./relayConnection";
import { RELAYED_SHELL, RELAY_DEFAULTS, relayedCommand, type RelayedCall } from "./relayList";
import { sessionIdOf, type RelayedShells } from "./relayShells";

export const UNKNOWN = "Unknown command or service not found";

const REPORT_AFTER_COMMAND = 800;

/** What the relay reads from the frame, always at the moment of use. */
export interface RelayFrameState {
  remoteControl: boolean;
  machineId: string;
  services: ServiceRecord[];
  selectedPhpVersion: string;
  selectedMysqlVersion: string;
  selectedPostgresqlVersion: string;
  documentRoot: string;
}

export interface RelayFrame {
  getState(): RelayFrameState;
  subscribe(fn: () => void): () => void;
  /** Starts or stops a service; null when it succeeded, else the reason. */
  toggleService(id: string): Promise<string | null>;
  /**
   * Stops Apache, pauses `pauseMs` and starts it on `port` with the frame's
   * document root and PHP version; the service record follows. Answers the
   * start's answer; a failure throws.
   */
  restartService(kind: "apache", start: { port: number }, pauseMs: number): Promise<string>;
  appendConsoleLine(text: string): void;
}

/** What a request may reach. */
export interface RelayContext {
  readonly frame: RelayFrame;
  readonly connection: RelayConnection;
  readonly shells: RelayedShells;
  readonly switches: ServiceSwitches;
  statusReport(full: boolean): Record<string, unknown>;
}

export type RequestHandler = (request: unknown, relay: RelayContext) => unknown;

export const RELAY_REQUESTS: Readonly<Record<string, RequestHandler>> = {
  // Start or stop one of the frame's services.
  execute_command: serviceCommand,
  // A relayed command; the selected MySQL version is the default.
  mysql_rpc_request: rpcRequest("mysql", mysqlDefaults),
  // A relayed command; a site sync or a tunnel defaults to the frame's document root and Apache's port.
  shell_rpc_request: rpcRequest("shell", shellDefaults),
  // Open a shell for the server, its output relayed back; type into, resize or close one of its shells.
  remote_terminal_spawn: (p, relay) => relay.shells.spawn(p, outletNow(relay.connection)),
  remote_terminal_write: (p, relay) => relay.shells.owns(p) && callAsSent(localTerminalWrite, p).catch(() => {}),
  remote_terminal_resize: (p, relay) => relay.shells.owns(p) && callAsSent(localTerminalResize, p).catch(() => {}),
  remote_terminal_close: (p, relay) => relay.shells.close(p),
};

/** Fills in, on the request's own copy of its arguments, what the request left out. */
type Defaults = (args: Record<string, unknown>, action: string, state: RelayFrameState) => void;

/** MySQL requests without a version get the selected one. */
function mysqlDefaults(args: Record<string, unknown>, _action: string, s: RelayFrameState): void {
  if (blank(args.version) && s.selectedMysqlVersion) args.version = s.selectedMysqlVersion;
}

/** A site sync without a document root gets the frame's; it and a tunnel without a port get Apache's. */
function shellDefaults(args: Record<string, unknown>, action: string, s: RelayFrameState): void {
  if (action === RELAY_DEFAULTS.syncVhosts && blank(args.documentRoot)) args.documentRoot = s.documentRoot;
  if ((action === RELAY_DEFAULTS.syncVhosts || action === RELAY_DEFAULTS.tunnel) && (blank(args.port) || args.port === 0)) {
    args.port = s.services.find((x) => x.id === "apache")?.port || 80;
  }
}

/**
 * `execute_command` ("start_mysql", "stop_apache"): answered with its
 * `command_result`, and a full status report shortly after, on the same
 * connection.
 */
async function serviceCommand(req: unknown, relay: RelayContext): Promise<void> {
  const outlet = outletNow(relay.connection);
  const r = isPlainObject(req) ? req : {};
  const commandId = r.command_id;
  const action = r.cmd_action;
  relay.frame.appendConsoleLine(WS.received(action, commandId));
  let error = "";
  if (typeof action !== "string") {
    error = UNKNOWN;
  } else {
    const id = action.replace("start_", "").replace("stop_", "");
    error = await relay.switches.bring(id, action.startsWith("start_"));
  }
  const status = error ? "failed" : "completed";
  outlet.send("command_result", { command_id: commandId, status, error });
  setTimeout(() => outlet.send("report_status", relay.statusReport(true)), REPORT_AFTER_COMMAND);
  relay.frame.appendConsoleLine(WS.resultSent(commandId, status));
}

/** The switches of the frame's services that requests asked for. */
export class ServiceSwitches {
  /** The switches under way, by service id. */
  private readonly toggling = new Map<string, { starting: boolean; outcome: Promise<string> }>();

  constructor(private readonly frame: RelayFrame) {}

  /**
   * Brings a service to the wanted state: "" once it is there, else the
   * reason it is not. A request for a service still being switched waits for
   * that switch and answers its outcome; one for the other way looks again
   * once it has ended.
   */
  async bring(id: string, starting: boolean): Promise<string> {
    for (;;) {
      const running = this.toggling.get(id);
      if (running) {
        const outcome = await running.outcome;
        if (running.starting === starting) return outcome;
        continue;
      }
      const record = this.frame.getState().services.find((s) => s.id === id);
      if (!record) return UNKNOWN;
      if (record.isRunning === starting) return "";
      const outcome = this.toggle(id);
      this.toggling.set(id, { starting, outcome });
      try {
        return await outcome;
      } finally {
        if (this.toggling.get(id)?.outcome === outcome) this.toggling.delete(id);
      }
    }
  }

  private async toggle(id: string): Promise<string> {
    try {
      return (await this.frame.toggleService(id)) ?? "";
    } catch (err) {
      return errorText(err);
    }
  }
}

/** `<kind>_rpc_request`: one command of the relay list, answered with `<kind>_rpc_response` on the same connection. */
function rpcRequest(kind: "mysql" | "shell", defaults: Defaults): RequestHandler {
  return async (req, relay) => {
    const outlet = outletNow(relay.connection);
    const r = isPlainObject(req) ? req : {};
    const answer = (body: Record<string, unknown>) => outlet.send(`${kind}_rpc_response`, { req_id: r.req_id, ...body });
    try {
      const data = await runRpc(r, defaults, relay);
      answer({ success: true, data: data ?? null });
    } catch (err) {
      answer({ success: false, error: errorText(err) });
    }
  };
}

async function runRpc(r: Record<string, unknown>, defaults: Defaults, relay: RelayContext): Promise<unknown> {
  const run = relayedCommand(r.action);
  if (!run) throw UNKNOWN;
  const action = r.action as string;
  if (r.payload !== undefined && r.payload !== null && !isPlainObject(r.payload)) throw "Invalid payload";
  const args: Record<string, unknown> = { ...((r.payload as Record<string, unknown> | undefined) ?? {}) };
  const s = relay.frame.getState();
  defaults(args, action, s);
  if (action === RELAYED_SHELL.spawn || (RELAYED_SHELL.others as readonly string[]).includes(action)) {
    return shellCommand(action, args, run, relay);
  }
  const apache = s.services.find((x) => x.id === "apache");
  const data = await run(args);
  if (action === RELAY_DEFAULTS.syncVhosts && apache?.isRunning) void restartApache(relay.frame, apache.port);
  return data;
}

/**
 * A relayed command on a shell: a spawn must name a new shell, which is the
 * server's when the relay is still connected; any other must name one of the
 * server's shells, and a disconnect forgets it.
 */
async function shellCommand(action: string, args: Record<string, unknown>, run: RelayedCall, relay: RelayContext): Promise<unknown> {
  const sessionId = sessionIdOf(args);
  if (action === RELAYED_SHELL.spawn) {
    if (sessionId === null || relay.shells.has(sessionId)) throw "Invalid sessionId";
    const data = await run(args);
    // Opened after the relay went off: not the server's any more.
    if (relay.connection.current()) relay.shells.adopt(sessionId);
    else void localTerminalDisconnect({ sessionId }).catch(() => {});
    return data;
  }
  if (!relay.shells.owns(args)) throw "Invalid sessionId";
  const data = await run(args);
  if (action === RELAYED_SHELL.disconnect && sessionId !== null) relay.shells.drop(sessionId);
  return data;
}

/** Apache reads the new sites at its next start; the answer does not wait for it. */
async function restartApache(frame: RelayFrame, port: number): Promise<void> {
  try {
    await new Promise((res) => setTimeout(res, 100));
    await frame.restartService("apache", { port }, 1000);
  } catch (err) {
    reportError(errorText(err));
  }
}
