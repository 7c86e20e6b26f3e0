// Catalogue and downloads slice: the MySQL and PostgreSQL versions the update
// service offers for this platform, and the downloads of those versions. A
// download belongs to the frame, not to a screen, so leaving the Dashboard
// neither loses its toast nor lets a second download of the same server start.
import toast from "react-hot-toast";
import i18n from "../../i18n";
import { FIXED } from "../../i18n/fixed";
import { errorText } from "../../native/bridge";
import { downloadMysqlVersion, downloadPostgresqlVersion } from "../../native/commands/installer";
import { askService } from "../../native/service";
import { reportError } from "../reportError";
import type { SliceContext } from "./cell";
import type { DbKind } from "./preferences";
import type { VersionKind, VersionsState } from "./versions";

export type VersionMap = Record<string, string>;

export interface CatalogueState {
  platformKey: string;
  mysqlAssets: VersionMap;
  postgresqlAssets: VersionMap;
  downloading: Record<DbKind, boolean>;
}

export function initialCatalogue(): CatalogueState {
  return { platformKey: "", mysqlAssets: {}, postgresqlAssets: {}, downloading: { mysql: false, postgresql: false } };
}

/**
 * Reads a JSON text with every object as a Map, so that its members keep the
 * order of the text: a plain object would put integer-like keys ("16", "17")
 * first, in ascending order. Throws on a text that is not JSON.
 */
export function parseKeepingOrder(text: string): unknown {
  // Every member name gets a leading "#" (no name then looks like an
  // index), and loses it again in the Map.
  let marked = "";
  let at = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] !== '"') continue;
    let end = i + 1;
    while (end < text.length && text[end] !== '"') end += text[end] === "\\" ? 2 : 1;
    let next = end + 1;
    while (/\s/.test(text[next] ?? "")) next++;
    if (text[next] === ":") {
      marked += text.slice(at, i + 1) + "#";
      at = i + 1;
    }
    i = end;
  }
  marked += text.slice(at);
  return JSON.parse(marked, (_, value: unknown) =>
    value && typeof value === "object" && !Array.isArray(value)
      ? new Map(Object.entries(value).map(([k, v]) => [k.slice(1), v]))
      : value,
  );
}

/** The string members of a catalogue entry, in the answer's order. */
function versionEntries(value: unknown): [string, string][] {
  if (!(value instanceof Map)) return [];
  return [...value].filter((e): e is [string, string] => typeof e[1] === "string");
}

export interface CatalogueDeps {
  fetch: typeof fetch;
  platformKey(): Promise<string>;
  select(kind: VersionKind, version: string): void;
  refresh(kind: DbKind): Promise<void>;
}

export function catalogueSlice(ctx: SliceContext<CatalogueState & VersionsState>, deps: CatalogueDeps) {
  const setDownloading = (kind: DbKind, on: boolean): void =>
    ctx.set({ downloading: { ...ctx.get().downloading, [kind]: on } });

  const actions = {
    setDownloading,

    /** Downloads the selected MySQL or PostgreSQL version of the catalogue. */
    async downloadDatabase(kind: DbKind): Promise<void> {
      const s = ctx.get();
      if (s.downloading[kind]) return;
      const version = kind === "mysql" ? s.selectedMysqlVersion : s.selectedPostgresqlVersion;
      const url = version ? (kind === "mysql" ? s.mysqlAssets : s.postgresqlAssets)[version] : undefined;
      if (!version || !url) return;
      setDownloading(kind, true);
      const id = toast.loading(i18n.t("app.update_downloading"));
      try {
        try {
          await (kind === "mysql" ? downloadMysqlVersion : downloadPostgresqlVersion)({ version, url });
        } catch (err) {
          toast.error(errorText(err), { id });
          return;
        }
        toast.success(kind === "mysql" ? i18n.t("mysql_migration.success") : FIXED.dashboard.postgresqlDownloaded, {
          id,
        });
        // The download stands even when the list cannot be read again now.
        await deps.refresh(kind).catch(reportError);
      } finally {
        setDownloading(kind, false);
      }
    },
  };

  const internal = {
    /** Reads the catalogue; the first offered version is selected where nothing is installed or chosen. */
    async load(): Promise<void> {
      try {
        const res = await askService(deps.fetch, "/api/get-assets");
        if (!res.ok) return;
        const catalogue = parseKeepingOrder(res.text);
        const key = await deps.platformKey();
        ctx.set({ platformKey: key });
        const pick = (kind: DbKind): [string, string][] => {
          const member = catalogue instanceof Map ? catalogue.get(kind) : undefined;
          return versionEntries(member instanceof Map ? member.get(key) : undefined);
        };
        const mysql = pick("mysql");
        const postgresql = pick("postgresql");
        ctx.set({ mysqlAssets: Object.fromEntries(mysql), postgresqlAssets: Object.fromEntries(postgresql) });
        const s = ctx.get();
        if (s.mysqlVersions.length === 0 && !s.selectedMysqlVersion && mysql.length > 0) {
          deps.select("mysql", mysql[0][0]);
        }
        const t = ctx.get();
        if (t.postgresqlVersions.length === 0 && !t.selectedPostgresqlVersion && postgresql.length > 0) {
          deps.select("postgresql", postgresql[0][0]);
        }
      } catch (err) {
        reportError(err);
      }
    },
  };

  return { actions, internal };
}

export type CatalogueActions = ReturnType<typeof catalogueSlice>["actions"];
