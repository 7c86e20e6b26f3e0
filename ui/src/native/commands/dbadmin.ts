// Database administration: MySQL and PostgreSQL databases, tables, rows,
// queries, passwords and the takeover of another installation's data.
import { command } from "../commandMap";

export const getDatabases = command("get_databases");
export const createDatabase = command("create_database");
export const dropDatabase = command("drop_database");
export const getTables = command("get_tables");
export const getTableStructure = command("get_table_structure");
export const exportDatabase = command("export_database");
export const importDatabase = command("import_database");
export const getTableData = command("get_table_data");
export const renameDatabase = command("rename_database");
export const countTableRows = command("count_table_rows");
export const executeCustomQuery = command("execute_custom_query");
export const updateTableCell = command("update_table_cell");
export const listExternalDatabases = command("list_external_databases");
export const migrateMysqlDatabases = command("migrate_mysql_databases");
export const getPostgresqlDatabases = command("get_postgresql_databases");
export const createPostgresqlDatabase = command("create_postgresql_database");
export const dropPostgresqlDatabase = command("drop_postgresql_database");
export const getPostgresqlTables = command("get_postgresql_tables");
export const getPostgresqlTableStructure = command("get_postgresql_table_structure");
export const getPostgresqlTableData = command("get_postgresql_table_data");
export const executePostgresqlQuery = command("execute_postgresql_query");
export const clearMysqlPasswordConfig = command("clear_mysql_password_config");
export const changePassword = command("change_password");
export const migrateFullMysqlInstance = command("migrate_full_mysql_instance");
export const forceResetMysqlPassword = command("force_reset_mysql_password");
