// Apache's start, the configuration editor's files (httpd.conf, php.ini), and
// the default web root.
import { commandsOf, type None } from "../commandTable";

export interface ApacheCommands {
  start_apache: [{ documentRoot: string; port: number; phpVersion: string }, string];
  read_config: [{ fileType: string; version?: string | null }, string];
  save_config: [{ fileType: string; version?: string | null; content: string }, string];
  init_document_root: [None, string];
}

const command = commandsOf<ApacheCommands>();

export const startApache = command("start_apache");
export const readConfig = command("read_config");
export const saveConfig = command("save_config");
export const initDocumentRoot = command("init_document_root");
