// The servers' log files.
import { command } from "../commandMap";

export const readServerLogs = command("read_server_logs");
