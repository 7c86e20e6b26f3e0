// SSH and local terminal sessions; their output arrives as events (../events).
import { command } from "../commandMap";

export const sshConnect = command("ssh_connect");
export const sshWrite = command("ssh_write");
export const sshResize = command("ssh_resize");
export const sshDisconnect = command("ssh_disconnect");
export const sshConnectByServerId = command("ssh_connect_by_server_id");
export const localTerminalSpawn = command("local_terminal_spawn");
export const localTerminalWrite = command("local_terminal_write");
export const localTerminalResize = command("local_terminal_resize");
export const localTerminalDisconnect = command("local_terminal_disconnect");
