// Versions slice: the installed PHP, MySQL and PostgreSQL versions and the
// one selected of each. A selection is kept in page storage.
import { getMysqlVersions, getPostgresqlVersions } from "../../native/commands/db_servers";
import { getPhpVersions } from "../../native/commands/php";
import { reportError } from "../reportError";
import { KEYS, storageGet, storageSet } from "../storage";
import { asTextList, type SliceContext } from "./cell";
import type { DbKind } from "./preferences";

export interface VersionsState {
  phpVersions: string[];
  mysqlVersions: string[];
  postgresqlVersions: string[];
  selectedPhpVersion: string;
  selectedMysqlVersion: string;
  selectedPostgresqlVersion: string;
}

export type VersionKind = "php" | DbKind;

export function initialVersions(): VersionsState {
  return {
    phpVersions: [],
    mysqlVersions: [],
    postgresqlVersions: [],
    selectedPhpVersion: storageGet(KEYS.phpVer) ?? "",
    selectedMysqlVersion: storageGet(KEYS.mysqlVer) ?? "",
    selectedPostgresqlVersion: storageGet(KEYS.postgresqlVer) ?? "",
  };
}

const VERSION_KEYS = {
  php: { list: "phpVersions", selected: "selectedPhpVersion", storage: KEYS.phpVer },
  mysql: { list: "mysqlVersions", selected: "selectedMysqlVersion", storage: KEYS.mysqlVer },
  postgresql: { list: "postgresqlVersions", selected: "selectedPostgresqlVersion", storage: KEYS.postgresqlVer },
} as const;

export function versionsSlice(ctx: SliceContext<VersionsState>) {
  const select = (kind: VersionKind, version: string): void => {
    const k = VERSION_KEYS[kind];
    if (version) storageSet(k.storage, version);
    ctx.set({ [k.selected]: version });
  };

  /** Replaces an installed list; selects its first entry when the selection is not in it. */
  const takeVersions = (kind: VersionKind, list: string[]): void => {
    const k = VERSION_KEYS[kind];
    const selected = ctx.get()[k.selected];
    ctx.set({ [k.list]: list });
    if (list.length > 0 && (!selected || !list.includes(selected))) select(kind, list[0]);
  };

  const actions = {
    setSelectedMysqlVersion: (v: string): void => select("mysql", v),
    setSelectedPostgresqlVersion: (v: string): void => select("postgresql", v),

    async refreshPhpVersions(): Promise<void> {
      try {
        takeVersions("php", asTextList(await getPhpVersions()));
      } catch (err) {
        reportError(err);
      }
    },
    async refreshMysqlVersions(): Promise<void> {
      ctx.set({ mysqlVersions: asTextList(await getMysqlVersions()) });
    },
    async refreshPostgresqlVersions(): Promise<void> {
      ctx.set({ postgresqlVersions: asTextList(await getPostgresqlVersions()) });
    },
  };

  const internal = {
    select,
    takeVersions,

    /** Loads the installed versions of the three servers. */
    async loadVersions(): Promise<void> {
      takeVersions("php", asTextList(await getPhpVersions()));
      takeVersions("mysql", asTextList(await getMysqlVersions()));
      takeVersions("postgresql", asTextList(await getPostgresqlVersions()));
    },
  };

  return { actions, internal };
}

export type VersionsActions = ReturnType<typeof versionsSlice>["actions"];
