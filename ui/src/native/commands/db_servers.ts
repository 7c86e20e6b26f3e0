// The MySQL and PostgreSQL servers: versions, configuration, start.
import { commandsOf, type None, type Version } from "../commandTable";

export interface DbServersCommands {
  get_mysql_versions: [None, string[]];
  get_mysql_config: [Version, string];
  save_mysql_config: [Version & { content: string }, string];
  start_mysql: [Version & { port: number }, string];
  get_postgresql_versions: [None, string[]];
  get_postgresql_config: [Version, string];
  save_postgresql_config: [Version & { content: string }, string];
  start_postgresql: [Version & { port: number }, string];
}

const command = commandsOf<DbServersCommands>();

export const getMysqlVersions = command("get_mysql_versions");
export const getMysqlConfig = command("get_mysql_config");
export const saveMysqlConfig = command("save_mysql_config");
export const startMysql = command("start_mysql");
export const getPostgresqlVersions = command("get_postgresql_versions");
export const getPostgresqlConfig = command("get_postgresql_config");
export const savePostgresqlConfig = command("save_postgresql_config");
export const startPostgresql = command("start_postgresql");
