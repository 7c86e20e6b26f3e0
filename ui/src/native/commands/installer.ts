// Downloads of further server versions.
import { commandsOf, type Version } from "../commandTable";

export interface InstallerCommands {
  download_postgresql_version: [Version & { url: string }, string];
  download_php_version: [Version, string];
  download_mysql_version: [Version & { url: string }, string];
}

const command = commandsOf<InstallerCommands>();

export const downloadPostgresqlVersion = command("download_postgresql_version");
export const downloadPhpVersion = command("download_php_version");
export const downloadMysqlVersion = command("download_mysql_version");
