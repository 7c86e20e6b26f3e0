// The sealed vault of remote servers and its groups.
import { command } from "../commandMap";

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
export const testServerConnection = command("test_server_connection");
