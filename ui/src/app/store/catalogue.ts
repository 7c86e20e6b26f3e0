// Catalogue and downloads slice: the MySQL and PostgreSQL versions the update
// service offers for this platform, and the downloads of those versions. A
// download belongs to the frame, not to a screen, so leaving the Dashboard
// neither loses its toast nor lets a second download of the same server start.
import toast from "react-hot-toast";
import i18n from "../../i18n";
import { FIXED } from "../../i18n/fixed";
import { errorText, updateUrl } from "../../native/bridge";
import { downloadMysqlVersion, downloadPostgresqlVersion } from "../../native/commands/installer";
import type { SliceContext } from "./cell";
import type { DbKind } from "./preferences";
import type { ServicesState, VersionKind } from "./services";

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

function asVersionMap(value: unknown): VersionMap {
  const out: VersionMap = {};
  if (!value || typeof value !== "object" || Array.isArray(value)) return out;
  for (const [k, v] of Object.entries(value as Record<string, unknown>)) {
    if (typeof v === "string") out[k] = v;
  }
  return out;
}

export interface CatalogueDeps {
  fetch: typeof fetch;
  platformKey(): Promise<string>;
  select(kind: VersionKind, version: string): void;
  refresh(kind: DbKind): Promise<void>;
}

export function catalogueSlice(ctx: SliceContext<CatalogueState & ServicesState>, deps: CatalogueDeps) {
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
        await (kind === "mysql" ? downloadMysqlVersion : downloadPostgresqlVersion)({ version, url });
        toast.success(kind === "mysql" ? i18n.t("mysql_migration.success") : FIXED.dashboard.postgresqlDownloaded, {
          id,
        });
        await deps.refresh(kind);
      } catch (err) {
        toast.error(errorText(err), { id });
      } finally {
        setDownloading(kind, false);
      }
    },
  };

  const internal = {
    /** Reads the catalogue; the first offered version is selected where nothing is installed or chosen. */
    async load(): Promise<void> {
      try {
        const res = await deps.fetch(`${updateUrl()}/api/get-assets`);
        if (!res.ok) return;
        const catalogue = (await res.json()) as Record<string, unknown> | null;
        const key = await deps.platformKey();
        ctx.set({ platformKey: key });
        const pick = (kind: DbKind): VersionMap => {
          const member = catalogue && typeof catalogue === "object" ? catalogue[kind] : undefined;
          const perPlatform =
            member && typeof member === "object" ? (member as Record<string, unknown>)[key] : undefined;
          return asVersionMap(perPlatform);
        };
        const mysqlAssets = pick("mysql");
        const postgresqlAssets = pick("postgresql");
        ctx.set({ mysqlAssets, postgresqlAssets });
        const firstOf = (m: VersionMap) => Object.keys(m)[0];
        const s = ctx.get();
        if (s.mysqlVersions.length === 0 && !s.selectedMysqlVersion && firstOf(mysqlAssets)) {
          deps.select("mysql", firstOf(mysqlAssets));
        }
        const t = ctx.get();
        if (t.postgresqlVersions.length === 0 && !t.selectedPostgresqlVersion && firstOf(postgresqlAssets)) {
          deps.select("postgresql", firstOf(postgresqlAssets));
        }
      } catch (err) {
        console.error(err);
      }
    },
  };

  return { actions, internal };
}

export type CatalogueActions = ReturnType<typeof catalogueSlice>["actions"];
