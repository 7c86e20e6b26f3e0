// The MySQL and PostgreSQL servers: versions, configuration, start.
import { command } from "../commandMap";

export const getMysqlVersions = command("get_mysql_versions");
export const getMysqlConfig = command("get_mysql_config");
export const saveMysqlConfig = command("save_mysql_config");
export const startMysql = command("start_mysql");
export const getPostgresqlVersions = command("get_postgresql_versions");
export const getPostgresqlConfig = command("get_postgresql_config");
export const savePostgresqlConfig = command("save_postgresql_config");
export const startPostgresql = command("start_postgresql");
