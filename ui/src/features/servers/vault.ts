// What the vault screen computes from the vault: its sections, masked user
// names, export file names and the port a protocol proposes.
import type { ServerCredential } from "../../native/types";

export interface Section {
  /** The group's name; null for the ungrouped section. */
  group: string | null;
  servers: ServerCredential[];
}

/**
 * Every group in list order, then the ungrouped section when it has servers.
 * A server without a group, or whose group is not in the list (an import can
 * leave one so), is listed as ungrouped rather than hidden.
 */
export function sectionsOf(servers: ServerCredential[], groups: string[]): Section[] {
  const known = new Set(groups);
  const sections: Section[] = groups.map((group) => ({ group, servers: servers.filter((s) => s.group === group) }));
  const loose = servers.filter((s) => !s.group || !known.has(s.group));
  if (loose.length > 0) sections.push({ group: null, servers: loose });
  return sections;
}

/** Up to two characters whole; longer names keep their first two and "***". */
export function maskUsername(name: string): string {
  const chars = [...name];
  return chars.length <= 2 ? name : `${chars.slice(0, 2).join("")}***`;
}

export function exportFileName(source: ServerCredential | null): string {
  return source ? `server_${source.name.replace(/\s+/g, "_")}.json` : "varnoke_servers.json";
}

export function defaultPort(protocol: string): number {
  return protocol === "ftp" ? 21 : 22;
}

export const PROTOCOLS = ["ftp", "sftp", "ssh"] as const;
