// Secondary windows that screens open: labels, addresses, titles and sizes,
// and beside each address builder the reader that turns the address back into
// the window's properties (the screen table uses it), so a parameter's name is
// written once for both sides.
import { createWindow } from "../native/bridge";

/** First seven (or fewer) base-36 digits after the point of a random fraction. */
export function randomPart(rand: () => number = Math.random): string {
  const s = rand().toString(36);
  const dot = s.indexOf(".");
  return dot < 0 ? "" : s.slice(dot + 1, dot + 8);
}

/** A database name fit for a window label: only a-z, A-Z and 0-9, lower-cased. */
export function cleanLabelPart(name: string): string {
  return name.replace(/[^a-zA-Z0-9]/g, "").toLowerCase();
}

const enc = encodeURIComponent;

/** The value of one address parameter; `fallback` when the address has none. */
const param = (q: URLSearchParams, name: string, fallback: string) => q.get(name) ?? fallback;

export function localTerminalWindow(siteId: string, folder: string, host: string, now = Date.now(), rand = Math.random) {
  return {
    label: `local_terminal_${siteId}_${now}_${randomPart(rand)}`,
    url: `index.html?view=local_terminal&path=${enc(folder)}&title=${enc(host)}`,
    title: `${host} - Terminal`,
    width: 800,
    height: 500,
    center: false,
    decorations: true,
  };
}

export function localTerminalProps(q: URLSearchParams) {
  return { initialPath: param(q, "path", ""), title: param(q, "title", "Terminal") };
}

/** What a window opened for a stored server reads from its address. */
export interface ServerWindowProps {
  serverId: string;
  serverName: string;
  serverHost: string;
}

function serverWindow(view: "ftp_client" | "ssh_terminal", id: string, name: string, host: string, now: number, rand: () => number) {
  return {
    label: `${view}_${id}_${now}_${randomPart(rand)}`,
    url: `/?view=${view}&serverId=${enc(id)}&serverName=${enc(name)}&serverHost=${enc(host)}`,
    title: `${name} - ${host}`,
    center: true,
    decorations: false,
  };
}

const serverWindowProps =
  (fallbackName: string) =>
  (q: URLSearchParams): ServerWindowProps => ({
    serverId: param(q, "serverId", ""),
    serverName: param(q, "serverName", fallbackName),
    serverHost: param(q, "serverHost", ""),
  });

export function ftpClientWindow(id: string, name: string, host: string, now = Date.now(), rand = Math.random) {
  return { ...serverWindow("ftp_client", id, name, host, now, rand), width: 1200, height: 800 };
}

export function sshTerminalWindow(id: string, name: string, host: string, now = Date.now(), rand = Math.random) {
  return { ...serverWindow("ssh_terminal", id, name, host, now, rand), width: 1000, height: 650 };
}

export const ftpClientProps = serverWindowProps("FTP Client");
export const sshTerminalProps = serverWindowProps("SSH Server");

const tablesWindowProps = (fallbackVersion: string) => (q: URLSearchParams) => ({
  db: param(q, "db", ""),
  version: param(q, "version", fallbackVersion),
});

/** `title` is the screen's own text (`database.manage_tables` with the name). */
export function mysqlTablesWindow(db: string, version: string, title: string, now = Date.now(), rand = Math.random) {
  return {
    label: `table_view_${cleanLabelPart(db)}_${now}_${randomPart(rand)}`,
    url: `/?view=tables&db=${enc(db)}&version=${enc(version)}`,
    title,
    width: 1000,
    height: 700,
    center: true,
    decorations: true,
  };
}

export function postgresTablesWindow(db: string, version: string, title: string, now = Date.now()) {
  return {
    label: `postgres_table_view_${cleanLabelPart(db)}_${now}`,
    url: `/?view=postgres_tables&db=${enc(db)}&version=${enc(version)}`,
    title,
    width: 1000,
    height: 700,
    center: true,
    decorations: true,
  };
}

export const mysqlTablesProps = tablesWindowProps("5.7");
export const postgresTablesProps = tablesWindowProps("15");

/** What the builders above answer: a window's label, address, title and size. */
export type WindowOptions = ReturnType<typeof localTerminalWindow> | ReturnType<typeof ftpClientWindow>;

/** Opens one of the windows above; rejects with the native error text. */
export function openWindow(options: WindowOptions): Promise<void> {
  return createWindow(options);
}
