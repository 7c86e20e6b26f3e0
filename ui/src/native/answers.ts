// The page's readings of the native side's answer texts. These texts are a
// contract between the two languages: the native side writes them for people
// (some in Vietnamese), and the page reads a few facts back out of them. Each
// reading names the native code that writes the text it reads, so that a
// change there finds its reader here.

/**
 * The process id in a server start's answer: its first run of digits, or
 * null. The answers: "Đã gọi lệnh khởi động (PID: {pid}). …" (`start_apache`,
 * src/apache/apache.cpp) and "PID: {pid}…" (`start_php`,
 * src/host/service_processes.cpp; `start_mysql` and `start_postgresql`,
 * src/db_servers/mysql_service.cpp and postgresql_service.cpp).
 */
export function pidFromAnswer(answer: unknown): number | null {
  const m = /\d+/.exec(String(answer ?? ""));
  return m ? parseInt(m[0], 10) : null;
}

/**
 * The stored sites a successful `sync_vhosts` left out, as their positions
 * (from 0) in the list it was sent; none when it left out nothing. Such an
 * answer ends with the notice of `skipped_notice` (src/vhosts/vhosts_conf.cpp):
 * "Bỏ qua {n} vhost … (…): {labels}. Hãy sửa hoặc xoá chúng.", each label
 * "vhost thứ {position from 1}", followed by " ({hostname})" when the name
 * can be shown, the labels joined by ", ". The names are matched against the
 * list sent, so a name holding ", " or "vhost thứ" is read right.
 */
export function skippedSitesFromAnswer(answer: unknown, sent: readonly { hostname: string }[]): number[] {
  const text = String(answer ?? "");
  const head = /Bỏ qua (\d+) vhost [^:]*: /.exec(text);
  if (!head) return [];
  let rest = text.slice(head.index + head[0].length);
  const positions: number[] = [];
  for (let k = 0; k < Number(head[1]); k++) {
    if (k > 0) {
      if (!rest.startsWith(", ")) break;
      rest = rest.slice(2);
    }
    const label = /^vhost thứ (\d+)/.exec(rest);
    if (!label) break;
    rest = rest.slice(label[0].length);
    const index = Number(label[1]) - 1;
    if (index >= sent.length) break;
    const named = ` (${sent[index].hostname})`;
    if (rest.startsWith(named)) rest = rest.slice(named.length);
    positions.push(index);
  }
  return positions;
}

/** The success text of a statement that gives no rows (src/db_browser/mysql_browser.cpp, postgresql_tools.cpp). */
const EXECUTED = "Thực thi thành công!";

// Result texts as grids.
//
// The native side answers a result as text (src/db_browser/): a header line,
// then one line per row, fields separated by TAB, every line ended by LF;
// MySQL writes NULL as the word NULL, psql writes it as an empty field.
// Nothing inside a value is escaped, so a value holding a TAB or a LF cannot
// be told apart from a field or line break. The grid keeps such lines as they
// come and marks every line whose field count differs from the header's as
// ragged; screens show them but never edit from them.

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

/**
 * The grid of a MySQL console answer (`execute_custom_query`): null for the
 * success text of a statement without rows, and for an answer whose header
 * starts with an empty name.
 */
export function readMysqlAnswer(answer: string): Grid | null {
  if (answer.startsWith(EXECUTED)) return null;
  const grid = parseGrid(answer, true);
  return grid && grid.columns[0] !== "" ? grid : null;
}

/**
 * The grid of a PostgreSQL console answer (`execute_postgresql_query`): null
 * for a success text. psql runs quietly there, so the answer holds results
 * only, never a command tag: every line after the header is a row, whatever
 * word heads it.
 */
export function readPostgresAnswer(answer: string): Grid | null {
  if (answer.startsWith(EXECUTED) || answer.startsWith("Executed")) return null;
  return parseGrid(answer, false);
}
