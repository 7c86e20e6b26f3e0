// The MySQL and PostgreSQL table browsers: databases, tables, rows, queries,
// and PostgreSQL's databases.
import { commandsOf, type Db, type Page, type Table, type Version } from "../commandTable";
import type { ColumnInfo, DatabaseInfo, DescribeRow, TableInfo } from "../types";

export interface DbBrowserCommands {
  get_databases: [Version, DatabaseInfo[]];
  get_tables: [Db, string[]];
  get_table_structure: [Table, DescribeRow[]];
  get_table_data: [Page, string];
  count_table_rows: [Table, number];
  execute_custom_query: [Db & { query: string }, string];
  update_table_cell: [
    Table & { columnName: string; newValue: string; pkColumn: string; pkValue: string },
    string,
  ];
  get_postgresql_databases: [Version, DatabaseInfo[]];
  create_postgresql_database: [Db, string];
  drop_postgresql_database: [Db, string];
  get_postgresql_tables: [Db, TableInfo[]];
  get_postgresql_table_structure: [Table, ColumnInfo[]];
  get_postgresql_table_data: [Page, string];
  execute_postgresql_query: [Db & { query: string }, string];
}

const command = commandsOf<DbBrowserCommands>();

export const getDatabases = command("get_databases");
export const getTables = command("get_tables");
export const getTableStructure = command("get_table_structure");
export const getTableData = command("get_table_data");
export const countTableRows = command("count_table_rows");
export const executeCustomQuery = command("execute_custom_query");
export const updateTableCell = command("update_table_cell");
export const getPostgresqlDatabases = command("get_postgresql_databases");
export const createPostgresqlDatabase = command("create_postgresql_database");
export const dropPostgresqlDatabase = command("drop_postgresql_database");
export const getPostgresqlTables = command("get_postgresql_tables");
export const getPostgresqlTableStructure = command("get_postgresql_table_structure");
export const getPostgresqlTableData = command("get_postgresql_table_data");
export const executePostgresqlQuery = command("execute_postgresql_query");
