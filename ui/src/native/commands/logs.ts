// The servers' log files, and the document root they are kept beside.
import { commandsOf, type None } from "../commandTable";

export interface LogsCommands {
  init_document_root: [None, string];
  read_server_logs: [{ logType: string }, string];
}

const command = commandsOf<LogsCommands>();

export const initDocumentRoot = command("init_document_root");
export const readServerLogs = command("read_server_logs");
