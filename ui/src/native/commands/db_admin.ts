// MySQL database administration: create, drop, rename, export and import,
// passwords, and the takeover of another installation's data.
import { commandsOf, type Db, type Version } from "../commandTable";
import type { ExternalDatabase } from "../types";

export interface DbAdminCommands {
  create_database: [Db, string];
  drop_database: [Db, string];
  rename_database: [Version & { oldName: string; newName: string }, string];
  export_database: [Db & { savePath: string }, string];
  import_database: [Db & { filePath: string }, string];
  change_password: [Version & { newPassword: string }, string];
  force_reset_mysql_password: [Version & { newPassword: string }, string];
  clear_mysql_password_config: [Version, null];
  list_external_databases: [{ path: string }, [ExternalDatabase[], boolean]];
  migrate_mysql_databases: [{ sourcePath: string; dbNames: string[]; version?: string | null }, string];
  migrate_full_mysql_instance: [Version & { sourcePath: string }, string];
}

const command = commandsOf<DbAdminCommands>();

export const createDatabase = command("create_database");
export const dropDatabase = command("drop_database");
export const renameDatabase = command("rename_database");
export const exportDatabase = command("export_database");
export const importDatabase = command("import_database");
export const changePassword = command("change_password");
export const forceResetMysqlPassword = command("force_reset_mysql_password");
export const clearMysqlPasswordConfig = command("clear_mysql_password_config");
export const listExternalDatabases = command("list_external_databases");
export const migrateMysqlDatabases = command("migrate_mysql_databases");
export const migrateFullMysqlInstance = command("migrate_full_mysql_instance");
