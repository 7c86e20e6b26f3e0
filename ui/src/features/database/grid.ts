// Result texts of the table commands turned into grids.
//
// The native side answers a result as text: a header line, then one line per
// row, fields separated by TAB, every line ended by LF; MySQL writes NULL as
// the word NULL, psql writes it as an empty field. Nothing inside a value is
// escaped, so a value holding a TAB or a LF cannot be told apart from a field
// or line break. The grid keeps such lines as they come and marks every line
// whose field count differs from the header's as ragged; screens show them
// but never edit from them.

/** A cell: its text, or null for the server's NULL (MySQL results only). */
export type Cell = string | null;

export interface Grid {
  columns: string[];
  rows: Cell[][];
  /** Per row: its field count differs from the header's. */
  ragged: boolean[];
}

/**
 * Reads a result text. Only the one LF that ends the last line is dropped
 * (trimming would also drop empty fields at the end of the last row); a
 * blank text gives null. With `nullWord` the field NULL becomes a null cell.
 */
export function parseGrid(text: string, nullWord: boolean): Grid | null {
  if (text.trim() === "") return null;
  const body = text.endsWith("\n") ? text.slice(0, -1) : text;
  const lines = body.split("\n");
  const columns = lines[0].split("\t");
  const rows = lines.slice(1).map((l) => l.split("\t").map((f): Cell => (nullWord && f === "NULL" ? null : f)));
  return { columns, rows, ragged: rows.map((r) => r.length !== columns.length) };
}

// psql's status lines for statements without rows: "CREATE TABLE", "INSERT 0 1",
// "UPDATE 3", "BEGIN"… (upper-case words, then numbers).
const COMMAND_TAG = /^[A-Z]+(?: [A-Z]+)*(?: \d+)*$/;

/**
 * A console answer of psql without the command tags it prints before the
 * first result (statements like CREATE TABLE or INSERT); the empty text when
 * the answer holds nothing else.
 */
export function withoutLeadingTags(text: string): string {
  const lines = text.split("\n");
  let i = 0;
  while (i < lines.length && COMMAND_TAG.test(lines[i])) i++;
  return lines.slice(i).join("\n");
}
