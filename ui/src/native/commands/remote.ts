// Remote servers' connections and the file manager: the connection test,
// local and remote folders, transfers.
import { commandsOf, type ServerFields, type ServerPath } from "../commandTable";
import type { FileEntry } from "../types";

export interface RemoteCommands {
  test_server_connection: [Omit<ServerFields, "name" | "group"> & { id?: string | null }, string];
  list_local_dir: [{ path: string }, FileEntry[]];
  list_remote_dir: [ServerPath, FileEntry[]];
  upload_file: [{ serverId: string; localPath: string; remotePath: string }, string];
  download_file: [{ serverId: string; remotePath: string; localPath: string }, string];
  delete_remote: [ServerPath, string];
  create_remote_dir: [ServerPath, string];
  delete_local: [{ path: string }, string];
}

const command = commandsOf<RemoteCommands>();

export const testServerConnection = command("test_server_connection");
export const listLocalDir = command("list_local_dir");
export const listRemoteDir = command("list_remote_dir");
export const uploadFile = command("upload_file");
export const downloadFile = command("download_file");
export const deleteRemote = command("delete_remote");
export const createRemoteDir = command("create_remote_dir");
export const deleteLocal = command("delete_local");
