// SQL texts the database screens build: names quoted, values escaped or sent
// in a form that cannot end the literal.
import type { ColumnInfo } from "../../native/types";

/** A MySQL name between backticks, every backtick inside doubled. */
export const mysqlName = (name: string): string => "`" + name.replaceAll("`", "``") + "`";

/** A PostgreSQL name between double quotes, every double quote inside doubled. */
export const pgName = (name: string): string => '"' + name.replaceAll('"', '""') + '"';

/** One column as the structure manager edits it. */
export interface ColumnRow extends ColumnInfo {
  /** The name as loaded; absent for a column added in the window. */
  originalField?: string;
  isNew?: boolean;
}

function definition(row: ColumnRow): string {
  const nullable = row.null === "YES" ? "NULL" : "NOT NULL";
  const def =
    row.default === null ? "" : "DEFAULT '" + row.default.replaceAll("\\", "\\\\").replaceAll("'", "''") + "'";
  return `${row.type_name} ${nullable} ${def} ${row.extra}`;
}

/** The ALTER TABLE that saves one row of the structure manager. */
export function saveColumnSql(table: string, row: ColumnRow): string {
  const t = mysqlName(table);
  if (row.isNew) return `ALTER TABLE ${t} ADD COLUMN ${mysqlName(row.field)} ${definition(row)};`;
  if (row.originalField !== undefined && row.field !== row.originalField) {
    return `ALTER TABLE ${t} CHANGE COLUMN ${mysqlName(row.originalField)} ${mysqlName(row.field)} ${definition(row)};`;
  }
  return `ALTER TABLE ${t} MODIFY COLUMN ${mysqlName(row.field)} ${definition(row)};`;
}

export const dropColumnSql = (table: string, field: string): string =>
  `ALTER TABLE ${mysqlName(table)} DROP COLUMN ${mysqlName(field)};`;

/**
 * A text as a MySQL character literal in hexadecimal (`_utf8mb4 X'…'`): it
 * holds only hex digits, so no value can end it, whatever the SQL mode.
 */
export function mysqlTextLiteral(value: string): string {
  const hex = Array.from(new TextEncoder().encode(value), (b) => b.toString(16).padStart(2, "0")).join("");
  return `_utf8mb4 X'${hex}'`;
}

/** An UPDATE of one cell keyed by every column of a primary key. */
export function updateCellSql(table: string, column: string, value: string, key: [string, string][]): string {
  const where = key.map(([k, v]) => `${mysqlName(k)} = ${mysqlTextLiteral(v)}`).join(" AND ");
  return `UPDATE ${mysqlName(table)} SET ${mysqlName(column)} = ${mysqlTextLiteral(value)} WHERE ${where};`;
}

export interface PgColumn {
  name: string;
  type: string;
  isNullable: boolean;
  isPrimaryKey: boolean;
}

export function createPgTableSql(table: string, columns: PgColumn[]): string {
  const defs = columns.map(
    (c) => `${pgName(c.name)} ${c.type}${c.isNullable ? "" : " NOT NULL"}${c.isPrimaryKey ? " PRIMARY KEY" : ""}`,
  );
  return `CREATE TABLE ${pgName(table)} (${defs.join(", ")});`;
}
