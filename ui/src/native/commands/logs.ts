// The servers' log files.
import { commandsOf } from "../commandTable";

export interface LogsCommands {
  read_server_logs: [{ logType: string }, string];
}

const command = commandsOf<LogsCommands>();

export const readServerLogs = command("read_server_logs");
