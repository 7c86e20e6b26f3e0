// What a service card shows of a database server: its installed and
// catalogue versions, the chosen one, and whether it is being downloaded.
import type { DbKind, FrameState, FrameStore } from "../../frame/store";

/** Installed versions, then catalogue versions, each once, in descending text order. */
export function versionOptions(installed: string[], catalogue: Record<string, string>): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const v of [...installed, ...Object.keys(catalogue)]) {
    if (!seen.has(v)) {
      seen.add(v);
      out.push(v);
    }
  }
  return out.sort((a, b) => b.localeCompare(a));
}

export interface DbView {
  kind: DbKind;
  installed: boolean;
  options: string[];
  selected: string;
  setSelected: (v: string) => void;
  downloading: boolean;
}

// Where each database server's versions, choice and catalogue are kept.
const DB_FIELDS = {
  mysql: { versions: "mysqlVersions", selected: "selectedMysqlVersion", assets: "mysqlAssets", select: "setSelectedMysqlVersion" },
  postgresql: {
    versions: "postgresqlVersions",
    selected: "selectedPostgresqlVersion",
    assets: "postgresqlAssets",
    select: "setSelectedPostgresqlVersion",
  },
} as const;

export function dbView(state: FrameState, store: FrameStore, id: string): DbView | null {
  if (id !== "mysql" && id !== "postgresql") return null;
  const f = DB_FIELDS[id];
  return {
    kind: id,
    installed: state[f.versions].includes(state[f.selected]),
    options: versionOptions(state[f.versions], state[f.assets]),
    selected: state[f.selected],
    setSelected: store[f.select],
    downloading: state.downloading[id],
  };
}
