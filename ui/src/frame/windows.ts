// Secondary windows that screens open: labels, addresses, titles and sizes.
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

export function ftpClientWindow(id: string, name: string, host: string, now = Date.now(), rand = Math.random) {
  return { ...serverWindow("ftp_client", id, name, host, now, rand), width: 1200, height: 800 };
}

export function sshTerminalWindow(id: string, name: string, host: string, now = Date.now(), rand = Math.random) {
  return { ...serverWindow("ssh_terminal", id, name, host, now, rand), width: 1000, height: 650 };
}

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

/** Opens one of the windows above; rejects with the native error text. */
export function openWindow(spec: ReturnType<typeof localTerminalWindow> | ReturnType<typeof ftpClientWindow>): Promise<void> {
  return createWindow(spec);
}
