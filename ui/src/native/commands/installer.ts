// Downloads of further server versions.
import { command } from "../commandMap";

export const downloadPostgresqlVersion = command("download_postgresql_version");
export const downloadPhpVersion = command("download_php_version");
export const downloadMysqlVersion = command("download_mysql_version");
