// The PHP manager's platform word (shown in the php.ini path) and its
// catalogue of downloadable PHP versions.
import { askService } from "../../native/service";

export type PlatformWord = "win" | "mac" | "linux";

/** The word for the platform key the native side answers (`get_platform_key`): "win", "linux", else "mac". */
export function platformWord(key: string): PlatformWord {
  if (key === "windows") return "win";
  if (key === "linux") return "linux";
  return "mac";
}

/**
 * The downloadable versions of the update service's PHP catalogue for this
 * platform word: its `windows` list on Windows, its `linux` list on Linux,
 * none elsewhere. The query defeats caches with the current time; an answer
 * that does not come in time is an error.
 */
export async function phpCatalogue(word: PlatformWord, fetchFn: typeof fetch, now = Date.now()): Promise<string[]> {
  const res = await askService(fetchFn, `/api/get-versions?v='${now}`);
  const body = (res.ok ? JSON.parse(res.text) : null) as Record<string, unknown> | null;
  const member = word === "win" ? body?.windows : word === "linux" ? body?.linux : undefined;
  return Array.isArray(member) ? member.map(String) : [];
}

/** Installed and downloadable versions, each once, in descending text order. */
export function versionList(catalogue: string[], installed: string[]): string[] {
  return [...new Set([...catalogue, ...installed])].sort().reverse();
}
