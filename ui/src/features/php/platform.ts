// The PHP manager's platform word (shown in the php.ini path) and its
// catalogue of downloadable PHP versions.
import { updateUrl } from "../../native/bridge";

export type PlatformWord = "win" | "mac" | "linux";

/** The word for an operating-system name: "win", "mac", "linux", or `fallback` when it says none. */
export function platformWord(osName: string, fallback: PlatformWord): PlatformWord {
  const os = osName.toLowerCase();
  if (os.includes("windows")) return "win";
  if (os.includes("mac") || os === "darwin") return "mac";
  if (os.includes("linux")) return "linux";
  return fallback;
}

/**
 * The downloadable versions of the update service's PHP catalogue for this
 * platform word: its `windows` list on Windows, its `linux` list on Linux,
 * none elsewhere. The query defeats caches with the current time.
 */
export async function phpCatalogue(word: PlatformWord, fetchFn: typeof fetch, now = Date.now()): Promise<string[]> {
  const res = await fetchFn(`${updateUrl()}/api/get-versions?v='${now}`);
  const body = (await res.json()) as Record<string, unknown> | null;
  const member = word === "win" ? body?.windows : word === "linux" ? body?.linux : undefined;
  return Array.isArray(member) ? member.map(String) : [];
}

/** Installed and downloadable versions, each once, in descending text order. */
export function versionList(catalogue: string[], installed: string[]): string[] {
  return [...new Set([...catalogue, ...installed])].sort().reverse();
}
