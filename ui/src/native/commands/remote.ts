// The file manager: local and remote folders, transfers, text files.
import { command } from "../commandMap";

export const listLocalDir = command("list_local_dir");
export const listRemoteDir = command("list_remote_dir");
export const uploadFile = command("upload_file");
export const downloadFile = command("download_file");
export const deleteRemote = command("delete_remote");
export const createRemoteDir = command("create_remote_dir");
export const deleteLocal = command("delete_local");
export const writeTextFile = command("write_text_file");
export const readTextFile = command("read_text_file");
