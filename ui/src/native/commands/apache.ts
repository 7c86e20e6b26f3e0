// Apache's start, and the configuration editor's files (httpd.conf, php.ini).
import { commandsOf } from "../commandTable";

export interface ApacheCommands {
  start_apache: [{ documentRoot: string; port: number; phpVersion: string }, string];
  read_config: [{ fileType: string; version?: string | null }, string];
  save_config: [{ fileType: string; version?: string | null; content: string }, string];
}

const command = commandsOf<ApacheCommands>();

export const startApache = command("start_apache");
export const readConfig = command("read_config");
export const saveConfig = command("save_config");
