// The screen table: every screen of the main window (sidebar order) and every
// secondary window (`index.html?view=…`). The sidebar, the frame's switch
// and the secondary windows all come from here.
//
// A new screen: its folder `src/features/<feature>/` with a default-exported
// component, and one row below (`load: () => import("../features/<feature>/…")`).
import {
  BugPlay,
  Code,
  DatabaseZap,
  Globe,
  LayoutDashboard,
  Server,
  Settings,
  type LucideIcon,
} from "lucide-react";
import { createElement, type ComponentType, type ReactNode } from "react";
import type { TablesWindowProps } from "../features/database/tablesWindow";
import type { LocalTerminalWindowProps } from "../features/terminals/LocalTerminalWindow";
import type { ScreenId } from "../frame/screenIds";
import {
  ftpClientProps,
  localTerminalProps,
  mysqlTablesProps,
  postgresTablesProps,
  sshTerminalProps,
  type ServerWindowProps,
} from "../frame/windows";
import type { TextKey } from "../i18n";
import { lazyComponent, type LazyComponent, type Loader } from "./lazyComponent";
import Spinner from "./Spinner";

export interface ScreenRow {
  id: string;
  icon: LucideIcon;
  title: TextKey;
  /** The screen's component, fetched on first visit. */
  load: Loader<object>;
  /** The screen fills the content area without the frame's padding. */
  edgeToEdge?: boolean;
}

export const SCREENS = [
  { id: "dashboard", icon: LayoutDashboard, title: "sidebar.dashboard", load: () => import("../features/dashboard/Dashboard") },
  { id: "php", icon: Code, title: "sidebar.php", load: () => import("../features/php/PhpManager") },
  { id: "vhosts", icon: Globe, title: "sidebar.vhosts", load: () => import("../features/domains/DomainsPage") },
  {
    id: "database",
    icon: DatabaseZap,
    title: "sidebar.database",
    load: () => import("../features/database/DatabaseScreen"),
  },
  { id: "servers", icon: Server, title: "sidebar.servers", load: () => import("../features/servers/ServerVaultScreen") },
  { id: "logs", icon: BugPlay, title: "sidebar.logs", load: () => import("../features/logs/SystemLogsPage"), edgeToEdge: true },
  { id: "tunnel", icon: Globe, title: "sidebar.tunnel", load: () => import("../features/tunnel/TunnelPage") },
  { id: "about", icon: Settings, title: "sidebar.about", load: () => import("../features/settings/SettingsPage") },
] as const satisfies readonly (ScreenRow & { id: ScreenId })[];

// Every screen name has its row.
const everyScreenHasARow: ScreenId extends (typeof SCREENS)[number]["id"] ? true : false = true;
void everyScreenHasARow;

export type { ScreenId };

export function screenRow(id: ScreenId): ScreenRow {
  return SCREENS.find((s) => s.id === id) ?? SCREENS[0];
}

const loaded = new Map<string, LazyComponent<object>>();

function lazyOf(key: string, load: Loader<object>): LazyComponent<object> {
  let c = loaded.get(key);
  if (!c) loaded.set(key, (c = lazyComponent(load, () => createElement(Spinner))));
  return c;
}

/** Starts fetching a screen's code ahead of its first visit. */
export function preloadScreen(id: ScreenId): Promise<void> {
  const row = screenRow(id);
  return lazyOf(row.id, row.load).preload();
}

/** Fetches the code of every screen; failures wait for the visit. */
export async function preloadScreens(): Promise<void> {
  for (const row of SCREENS) await preloadScreen(row.id).catch(() => {});
}

/** The active screen of the frame. */
export function ScreenOutlet({ id }: { id: ScreenId }) {
  const row = screenRow(id);
  return createElement(lazyOf(row.id, row.load).Component);
}

// ---- secondary windows ------------------------------------------------------

interface ViewRow<P> {
  load: Loader<P>;
  /** The component's properties from the window's address. */
  props: (q: URLSearchParams) => P;
}

function view<P extends object>(load: Loader<P>, props: (q: URLSearchParams) => P): ViewRow<P> {
  return { load, props };
}

export const VIEWS = {
  tables: view<TablesWindowProps>(() => import("../features/database/MysqlTablesWindow"), mysqlTablesProps),
  postgres_tables: view<TablesWindowProps>(() => import("../features/database/PostgresTablesWindow"), postgresTablesProps),
  ftp_client: view<ServerWindowProps>(() => import("../features/filemanager/FileManagerWindow"), ftpClientProps),
  ssh_terminal: view<ServerWindowProps>(() => import("../features/terminals/SshTerminalWindow"), sshTerminalProps),
  local_terminal: view<LocalTerminalWindowProps>(() => import("../features/terminals/LocalTerminalWindow"), localTerminalProps),
};

/** The screen of a secondary window, or null when the address asks for the frame. */
export function secondaryView(search: string): ReactNode | null {
  const q = new URLSearchParams(search);
  const name = q.get("view");
  const rows = VIEWS as unknown as Record<string, ViewRow<object>>;
  const row = name !== null && Object.hasOwn(rows, name) ? rows[name] : null;
  if (!row) return null;
  return createElement(lazyOf(`view:${name}`, row.load).Component as ComponentType<object>, row.props(q));
}
