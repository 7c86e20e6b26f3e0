// The machinery of a feature's command table. Each file of `commands/`
// mirrors one native feature's table (src/<feature>/commands.cpp): an
// interface with one row per command, `name: [Args, Answer]`, and one typed
// wrapper per row made with `commandsOf`. `commandMap.ts` joins the tables.
//
// `None` for a command that reads no arguments; `null` for a command that
// answers nothing on success.
import { invoke } from "./bridge";
import type { ServerCredential } from "./types";

export type None = Record<string, never>;

/** A row of a command table: the arguments' type and the answer's type. */
export type Row = [args: unknown, answer: unknown];

/** The argument list of a call: nothing for a command that reads no arguments. */
export type RowArgs<R extends Row> = R[0] extends None ? [] : [args: R[0]];

/** A typed function for one command that also carries the command's name. */
export interface Command<Name extends string = string, Args extends unknown[] = never[], Answer = unknown> {
  (...args: Args): Promise<Answer>;
  readonly command: Name;
}

/**
 * The wrapper maker of one feature's table:
 * `const command = commandsOf<ApacheCommands>(); export const startApache = command("start_apache");`
 * A call rejects with the plain error text.
 */
export function commandsOf<Table extends { [K in keyof Table]: Row }>() {
  return <C extends keyof Table & string>(name: C): Command<C, RowArgs<Table[C]>, Table[C][1]> =>
    Object.assign(
      (...args: RowArgs<Table[C]>) =>
        invoke<Table[C][1]>(name, args[0] as Record<string, unknown> | undefined),
      { command: name },
    );
}

/**
 * Calls a command with arguments that came from outside the page, as they
 * came (the relay's requests): the native side decodes and checks them like
 * any other call's.
 */
export function callAsSent(cmd: Command, args: Record<string, unknown>): Promise<unknown> {
  return invoke(cmd.command, args);
}

// Argument shapes several tables share.
export type Version = { version: string };
export type Db = { version: string; dbName: string };
export type Table = Db & { tableName: string };
export type Page = Table & { limit: number; offset: number };
export type Session = { sessionId: string };
export type ServerPath = { serverId: string; path: string };
export type ServerFields = Omit<ServerCredential, "id" | "ssh_key">;
