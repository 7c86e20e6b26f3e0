// Local and SSH terminal sessions; their output arrives as events (../events).
import { commandsOf, type Session } from "../commandTable";

export interface TerminalsCommands {
  local_terminal_spawn: [Session & { initialPath: string }, string];
  local_terminal_write: [Session & { data: string }, null];
  local_terminal_resize: [Session & { cols: number; rows: number }, null];
  local_terminal_disconnect: [Session, null];
  ssh_connect: [Session & { host: string; port: number; username: string; password: string }, string];
  ssh_write: [Session & { data: string }, null];
  ssh_resize: [Session & { cols: number; rows: number }, null];
  ssh_disconnect: [Session, null];
  ssh_connect_by_server_id: [Session & { serverId: string }, string];
}

const command = commandsOf<TerminalsCommands>();

export const localTerminalSpawn = command("local_terminal_spawn");
export const localTerminalWrite = command("local_terminal_write");
export const localTerminalResize = command("local_terminal_resize");
export const localTerminalDisconnect = command("local_terminal_disconnect");
export const sshConnect = command("ssh_connect");
export const sshWrite = command("ssh_write");
export const sshResize = command("ssh_resize");
export const sshDisconnect = command("ssh_disconnect");
export const sshConnectByServerId = command("ssh_connect_by_server_id");
