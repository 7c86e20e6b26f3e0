// The sealed vault of remote servers and its groups, its sealed export and
// import, and the plain text files that export is written to and read from.
import { commandsOf, type None, type ServerFields } from "../commandTable";
import type { ServerConfig, ServerCredential } from "../types";

export interface VaultCommands {
  get_servers: [None, ServerCredential[]];
  get_server_config: [None, ServerConfig];
  add_server: [{ server: ServerCredential }, string];
  update_server: [ServerFields & { id: string }, string];
  delete_server: [{ id: string }, string];
  add_group: [{ name: string }, string];
  rename_group: [{ oldGroupName: string; newGroupName: string }, string];
  delete_group: [{ name: string }, string];
  update_server_group: [{ serverId: string; groupName?: string | null }, string];
  export_servers_encrypted: [{ password: string }, string];
  import_servers_encrypted: [{ encryptedData: string; password: string }, string];
  write_text_file: [{ path: string; content: string }, null];
  read_text_file: [{ path: string }, string];
}

const command = commandsOf<VaultCommands>();

export const getServers = command("get_servers");
export const getServerConfig = command("get_server_config");
export const addServer = command("add_server");
export const updateServer = command("update_server");
export const deleteServer = command("delete_server");
export const addGroup = command("add_group");
export const renameGroup = command("rename_group");
export const deleteGroup = command("delete_group");
export const updateServerGroup = command("update_server_group");
export const exportServersEncrypted = command("export_servers_encrypted");
export const importServersEncrypted = command("import_servers_encrypted");
export const writeTextFile = command("write_text_file");
export const readTextFile = command("read_text_file");
