// Page-storage keys of the frame, with their defaults and fallbacks.
import { reportError } from "./reportError";

export const KEYS = {
  services: "varnoke_services",
  phpVer: "varnoke_php_ver",
  mysqlVer: "varnoke_mysql_ver",
  postgresqlVer: "varnoke_postgresql_ver",
  docRoot: "varnoke_doc_root",
  lastVhostPort: "varnoke_last_vhost_port",
  showLogs: "varnoke_show_logs",
  remoteControl: "varnoke_remote_control",
  dbType: "varnoke_db_type",
  theme: "varnoke_theme",
  lang: "varnoke_lang",
} as const;

export interface ServiceRecord {
  id: string;
  name: string;
  isRunning: boolean;
  port: number;
  pid: number | null;
  [extra: string]: unknown;
}

export const DEFAULT_SERVICES: readonly ServiceRecord[] = [
  { id: "apache", name: "Apache Web Server", isRunning: false, port: 80, pid: null },
  { id: "mysql", name: "MySQL Database", isRunning: false, port: 3306, pid: null },
  { id: "postgresql", name: "PostgreSQL Database", isRunning: false, port: 5432, pid: null },
];

/** Apache's default port where ports below 1024 need root. */
export const UNPRIVILEGED_APACHE_PORT = 8080;

export function defaultServices(): ServiceRecord[] {
  return DEFAULT_SERVICES.map((s) => ({ ...s }));
}

export interface RestoredServices {
  services: ServiceRecord[];
  /** The Apache record is a default one (nothing stored for it). */
  apacheFromDefaults: boolean;
}

/**
 * Rebuilds the services list from its stored JSON: stored records keep their
 * order, name, port and other members but are shown stopped until the
 * start-up scan says otherwise; missing defaults are appended.
 */
export function restoreServices(raw: string | null): RestoredServices {
  if (raw === null) return { services: defaultServices(), apacheFromDefaults: true };
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
    if (!Array.isArray(parsed)) throw new Error("not a list");
  } catch {
    reportError("Lỗi đọc cache services");
    return { services: defaultServices(), apacheFromDefaults: true };
  }
  const stored: ServiceRecord[] = [];
  for (const item of parsed as unknown[]) {
    if (!item || typeof item !== "object" || Array.isArray(item)) continue;
    const rec = item as Record<string, unknown>;
    if (typeof rec.id !== "string") continue;
    if (stored.some((s) => s.id === rec.id)) continue;
    const port = typeof rec.port === "number" && Number.isFinite(rec.port) ? Math.trunc(rec.port) : defaultPort(rec.id);
    stored.push({
      ...rec,
      id: rec.id,
      name: typeof rec.name === "string" ? rec.name : rec.id,
      port,
      isRunning: false,
      pid: null,
    });
  }
  let apacheFromDefaults = false;
  for (const d of DEFAULT_SERVICES) {
    if (!stored.some((s) => s.id === d.id)) {
      stored.push({ ...d });
      if (d.id === "apache") apacheFromDefaults = true;
    }
  }
  return { services: stored, apacheFromDefaults };
}

function defaultPort(id: string): number {
  return DEFAULT_SERVICES.find((d) => d.id === id)?.port ?? 0;
}

export type Theme = "dark" | "light";

/** The stored theme, or the system's colour preference when nothing valid is stored. */
export function resolveTheme(stored: string | null, prefersDark: boolean): Theme {
  if (stored === "dark" || stored === "light") return stored;
  return prefersDark ? "dark" : "light";
}

export function systemPrefersDark(): boolean {
  try {
    return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
  } catch {
    return false;
  }
}

/** Any value but "false" shows the console panel. */
export function readShowLogs(stored: string | null): boolean {
  return stored !== "false";
}

/** Only "true" turns remote control on. */
export function readRemoteControl(stored: string | null): boolean {
  return stored === "true";
}

/** The Database screen shows MySQL only for "mysql" or nothing stored. */
export function readDbType(stored: string | null): "mysql" | "postgresql" {
  return stored === null || stored === "mysql" ? "mysql" : "postgresql";
}

/** The last synchronised Apache port; 0 when absent or unreadable. */
export function readLastVhostPort(stored: string | null): number {
  if (stored === null) return 0;
  const n = parseInt(stored, 10);
  return Number.isNaN(n) ? 0 : n;
}

/**
 * Reads a port typed into a field: empty gives 0, a text that does not begin
 * with an integer gives null (keep the old port), otherwise the leading integer.
 */
export function parsePortInput(text: string): number | null {
  if (text.trim() === "") return 0;
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? null : n;
}

export function storageGet(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function storageSet(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch (err) {
    reportError("storage write failed", key, err);
  }
}
