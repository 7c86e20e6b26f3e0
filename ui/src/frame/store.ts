// The main window's shared state and the routines that start and stop the
// services. One instance lives for the life of the page; screens read it
// through `useFrame` and call its routines.
import { errorText, invoke, updateUrl } from "../bridge";
import { FALLBACK_VERSION, FIRST_LINE, LOADING, line, pidFromAnswer, stampLine } from "./consoleText";
import {
  KEYS,
  UNPRIVILEGED_APACHE_PORT,
  readDbType,
  readLastVhostPort,
  readRemoteControl,
  readShowLogs,
  resolveTheme,
  restoreServices,
  storageGet,
  storageSet,
  systemPrefersDark,
  type ServiceRecord,
  type Theme,
} from "./storage";

export const SCREENS = ["dashboard", "php", "vhosts", "database", "servers", "logs", "tunnel", "about"] as const;
export type ScreenId = (typeof SCREENS)[number];

export type VersionMap = Record<string, string>;
export type DbKind = "mysql" | "postgresql";

export interface BusyService {
  id: string;
  name: string;
  stopping: boolean;
}

export interface FrameState {
  services: ServiceRecord[];
  phpVersions: string[];
  mysqlVersions: string[];
  postgresqlVersions: string[];
  selectedPhpVersion: string;
  selectedMysqlVersion: string;
  selectedPostgresqlVersion: string;
  mysqlAssets: VersionMap;
  postgresqlAssets: VersionMap;
  documentRoot: string;
  consoleLines: string[];
  consoleExpanded: boolean;
  busy: BusyService | null;
  platformKey: string;
  machineId: string;
  appVersion: string;
  starting: boolean;
  showLogs: boolean;
  remoteControl: boolean;
  theme: Theme;
  activeScreen: ScreenId;
  dbType: DbKind;
  downloading: Record<DbKind, boolean>;
}

export interface FrameOptions {
  /** Pause used between steps; tests replace it. */
  sleep?: (ms: number) => Promise<void>;
  fetch?: typeof fetch;
  prefersDark?: boolean;
}

const realSleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

function asTextList(value: unknown): string[] {
  return Array.isArray(value) ? value.map((v) => String(v)) : [];
}

function asVersionMap(value: unknown): VersionMap {
  const out: VersionMap = {};
  if (!value || typeof value !== "object" || Array.isArray(value)) return out;
  for (const [k, v] of Object.entries(value as Record<string, unknown>)) {
    if (typeof v === "string") out[k] = v;
  }
  return out;
}

export class FrameStore {
  private state: FrameState;
  private listeners = new Set<() => void>();
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly fetchFn: typeof fetch;
  private apacheFromDefaults: boolean;
  private platformKeyAnswer: Promise<string> | null = null;
  private loading: Promise<void> | null = null;

  constructor(opts: FrameOptions = {}) {
    this.sleep = opts.sleep ?? realSleep;
    this.fetchFn = opts.fetch ?? ((...a) => fetch(...a));
    const restored = restoreServices(storageGet(KEYS.services));
    this.apacheFromDefaults = restored.apacheFromDefaults;
    const theme = resolveTheme(storageGet(KEYS.theme), opts.prefersDark ?? systemPrefersDark());
    this.state = {
      services: restored.services,
      phpVersions: [],
      mysqlVersions: [],
      postgresqlVersions: [],
      selectedPhpVersion: storageGet(KEYS.phpVer) ?? "",
      selectedMysqlVersion: storageGet(KEYS.mysqlVer) ?? "",
      selectedPostgresqlVersion: storageGet(KEYS.postgresqlVer) ?? "",
      mysqlAssets: {},
      postgresqlAssets: {},
      documentRoot: LOADING,
      consoleLines: [FIRST_LINE],
      consoleExpanded: false,
      busy: null,
      platformKey: "",
      machineId: "",
      appVersion: LOADING,
      starting: true,
      showLogs: readShowLogs(storageGet(KEYS.showLogs)),
      remoteControl: readRemoteControl(storageGet(KEYS.remoteControl)),
      theme,
      activeScreen: "dashboard",
      dbType: readDbType(storageGet(KEYS.dbType)),
      downloading: { mysql: false, postgresql: false },
    };
    // Written once when the page loads, then on every change.
    storageSet(KEYS.services, JSON.stringify(this.state.services));
    storageSet(KEYS.showLogs, String(this.state.showLogs));
    storageSet(KEYS.remoteControl, String(this.state.remoteControl));
    this.applyTheme(theme);
  }

  // ---- subscription -------------------------------------------------------

  getState = (): FrameState => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  private set(patch: Partial<FrameState>): void {
    this.state = { ...this.state, ...patch };
    if (patch.services) storageSet(KEYS.services, JSON.stringify(patch.services));
    for (const fn of [...this.listeners]) fn();
  }

  // ---- simple setters -----------------------------------------------------

  setServices = (services: ServiceRecord[]): void => {
    this.apacheFromDefaults = false;
    this.set({ services });
  };

  private updateService(id: string, patch: Partial<ServiceRecord>): void {
    this.set({ services: this.state.services.map((s) => (s.id === id ? { ...s, ...patch } : s)) });
  }

  private select(kind: "php" | DbKind, version: string): void {
    const key = kind === "php" ? KEYS.phpVer : kind === "mysql" ? KEYS.mysqlVer : KEYS.postgresqlVer;
    if (version) storageSet(key, version);
    if (kind === "php") this.set({ selectedPhpVersion: version });
    else if (kind === "mysql") this.set({ selectedMysqlVersion: version });
    else this.set({ selectedPostgresqlVersion: version });
  }

  setSelectedMysqlVersion = (v: string): void => this.select("mysql", v);
  setSelectedPostgresqlVersion = (v: string): void => this.select("postgresql", v);

  setShowSystemLogs = (on: boolean): void => {
    storageSet(KEYS.showLogs, String(on));
    this.set({ showLogs: on });
  };

  setEnableRemoteControl = (on: boolean): void => {
    storageSet(KEYS.remoteControl, String(on));
    this.set({ remoteControl: on });
  };

  setTheme = (theme: Theme): void => {
    this.applyTheme(theme);
    this.set({ theme });
  };

  toggleTheme = (): void => this.setTheme(this.state.theme === "dark" ? "light" : "dark");

  private applyTheme(theme: Theme): void {
    document.documentElement.classList.toggle("dark", theme === "dark");
    storageSet(KEYS.theme, theme);
  }

  setActiveScreen = (screen: ScreenId): void => this.set({ activeScreen: screen });

  setDbType = (dbType: DbKind): void => {
    storageSet(KEYS.dbType, dbType);
    this.set({ dbType });
  };

  setConsoleExpanded = (on: boolean): void => this.set({ consoleExpanded: on });

  setDownloading = (kind: DbKind, on: boolean): void =>
    this.set({ downloading: { ...this.state.downloading, [kind]: on } });

  onDocumentRootChange = (path: string): void => {
    storageSet(KEYS.docRoot, path);
    this.set({ documentRoot: path });
  };

  appendConsoleLine = (text: string): void => {
    this.set({ consoleLines: [...this.state.consoleLines, stampLine(text)] });
  };

  // ---- version lists ------------------------------------------------------

  /** Replaces an installed list; selects its first entry when the selection is not in it. */
  private takeVersions(kind: "php" | DbKind, list: string[]): void {
    const selected =
      kind === "php"
        ? this.state.selectedPhpVersion
        : kind === "mysql"
          ? this.state.selectedMysqlVersion
          : this.state.selectedPostgresqlVersion;
    if (kind === "php") this.set({ phpVersions: list });
    else if (kind === "mysql") this.set({ mysqlVersions: list });
    else this.set({ postgresqlVersions: list });
    if (list.length > 0 && (!selected || !list.includes(selected))) this.select(kind, list[0]);
  }

  refreshPhpVersions = async (): Promise<void> => {
    try {
      this.takeVersions("php", asTextList(await invoke("get_php_versions")));
    } catch (err) {
      console.error(err);
    }
  };

  refreshMysqlVersions = async (): Promise<void> => {
    this.set({ mysqlVersions: asTextList(await invoke("get_mysql_versions")) });
  };

  refreshPostgresqlVersions = async (): Promise<void> => {
    this.set({ postgresqlVersions: asTextList(await invoke("get_postgresql_versions")) });
  };

  // ---- page load ----------------------------------------------------------

  /**
   * Work of the main window when its page loads: the version query, the
   * platform key (for Apache's default port) and the start-up chain.
   */
  load(): Promise<void> {
    if (this.loading) return this.loading;
    invoke<string>("plugin:app|version").then(
      (v) => this.set({ appVersion: String(v) }),
      () => this.set({ appVersion: FALLBACK_VERSION }),
    );
    this.askPlatformKey();
    this.loading = this.startup();
    return this.loading;
  }

  private askPlatformKey(): Promise<string> {
    if (!this.platformKeyAnswer) {
      this.platformKeyAnswer = invoke<string>("get_platform_key").then((k) => String(k));
      this.platformKeyAnswer.then(
        (key) => this.applyPlatformDefaults(key),
        () => {},
      );
    }
    return this.platformKeyAnswer;
  }

  /** Where ports below 1024 need root, a default Apache record listens on 8080. */
  private applyPlatformDefaults(key: string): void {
    if (key !== "linux" || !this.apacheFromDefaults) return;
    this.apacheFromDefaults = false;
    const apache = this.state.services.find((s) => s.id === "apache");
    if (apache && !apache.isRunning && apache.port === 80) {
      this.updateService("apache", { port: UNPRIVILEGED_APACHE_PORT });
    }
  }

  /** The start-up chain; the skeleton gives way 300 ms after it ends. */
  async startup(): Promise<void> {
    try {
      let root = storageGet(KEYS.docRoot);
      if (root === null) {
        root = String(await invoke("init_document_root"));
        storageSet(KEYS.docRoot, root);
      }
      this.set({ documentRoot: root });

      this.takeVersions("php", asTextList(await invoke("get_php_versions")));
      this.takeVersions("mysql", asTextList(await invoke("get_mysql_versions")));
      this.takeVersions("postgresql", asTextList(await invoke("get_postgresql_versions")));

      try {
        this.set({ machineId: String(await invoke("get_machine_id")) });
      } catch {
        // No identifier: the remote-control relay stays off.
      }

      await this.loadCatalogue();

      this.appendConsoleLine(line.scanning);
      const found: Record<string, number> = {};
      for (const id of ["apache", "mysql", "postgresql"]) {
        const pid = await invoke<number | null>("check_service_status", { serviceId: id });
        if (pid !== null && pid !== undefined) {
          found[id] = Number(pid);
          this.appendConsoleLine(line.detected(id, Number(pid)));
        }
      }
      this.set({
        services: this.state.services.map((s) =>
          s.id in found ? { ...s, isRunning: true, pid: found[s.id] } : s,
        ),
      });
    } catch (err) {
      this.appendConsoleLine(line.startupError(errorText(err)));
    } finally {
      await this.sleep(300);
      this.set({ starting: false });
    }
  }

  /** MySQL and PostgreSQL download catalogues from the update service. */
  private async loadCatalogue(): Promise<void> {
    try {
      const res = await this.fetchFn(`${updateUrl()}/api/get-assets`);
      if (!res.ok) return;
      const catalogue = (await res.json()) as Record<string, unknown> | null;
      const key = await this.askPlatformKey();
      this.set({ platformKey: key });
      const pick = (kind: DbKind): VersionMap => {
        const member = catalogue && typeof catalogue === "object" ? catalogue[kind] : undefined;
        const perPlatform = member && typeof member === "object" ? (member as Record<string, unknown>)[key] : undefined;
        return asVersionMap(perPlatform);
      };
      const mysqlAssets = pick("mysql");
      const postgresqlAssets = pick("postgresql");
      this.set({ mysqlAssets, postgresqlAssets });
      const firstOf = (m: VersionMap) => Object.keys(m)[0];
      if (this.state.mysqlVersions.length === 0 && !this.state.selectedMysqlVersion && firstOf(mysqlAssets)) {
        this.select("mysql", firstOf(mysqlAssets));
      }
      if (
        this.state.postgresqlVersions.length === 0 &&
        !this.state.selectedPostgresqlVersion &&
        firstOf(postgresqlAssets)
      ) {
        this.select("postgresql", firstOf(postgresqlAssets));
      }
    } catch (err) {
      console.error(err);
    }
  }

  // ---- starting and stopping ----------------------------------------------

  toggleService = async (id: string): Promise<void> => {
    const record = this.state.services.find((s) => s.id === id);
    if (!record) return;
    this.appendConsoleLine(line.sending(record.isRunning, record.name));
    this.set({ busy: { id, name: record.name || id, stopping: record.isRunning } });
    try {
      if (record.isRunning) {
        const answer = await invoke("stop_service", { serviceId: id });
        this.appendConsoleLine(line.success(String(answer)));
        this.updateService(id, { isRunning: false, pid: null });
      } else if (id === "apache") {
        await this.startApache(record);
      } else if (id === "mysql" || id === "postgresql") {
        await this.startDatabase(id, record);
      }
    } catch (err) {
      this.appendConsoleLine(line.operationFailed(record.name, errorText(err)));
    } finally {
      this.set({ busy: null });
    }
  };

  private async startApache(record: ServiceRecord): Promise<void> {
    const php = this.state.selectedPhpVersion;
    if (!php) {
      this.appendConsoleLine(line.noPhp);
      return;
    }
    if (record.port !== readLastVhostPort(storageGet(KEYS.lastVhostPort))) {
      this.appendConsoleLine(line.portChanged);
      try {
        const vhosts = await invoke("get_vhosts");
        await invoke("sync_vhosts", { vhosts, port: record.port, documentRoot: this.state.documentRoot });
        storageSet(KEYS.lastVhostPort, String(record.port));
      } catch (err) {
        this.appendConsoleLine(line.vhostSyncFailed(errorText(err)));
      }
    }
    const answer = String(
      await invoke("start_apache", { documentRoot: this.state.documentRoot, port: record.port, phpVersion: php }),
    );
    this.appendConsoleLine(line.apacheStarted(answer));
    this.updateService("apache", { isRunning: true, pid: pidFromAnswer(answer) });
  }

  private async startDatabase(id: DbKind, record: ServiceRecord): Promise<void> {
    const version = id === "mysql" ? this.state.selectedMysqlVersion : this.state.selectedPostgresqlVersion;
    if (!version) {
      this.appendConsoleLine(id === "mysql" ? line.noMysql : line.noPostgresql);
      return;
    }
    this.appendConsoleLine(id === "mysql" ? line.mysqlStarting : line.postgresqlStarting);
    const answer = String(
      await invoke(id === "mysql" ? "start_mysql" : "start_postgresql", { version, port: record.port }),
    );
    this.appendConsoleLine(id === "mysql" ? line.mysqlStarted(answer) : line.postgresqlStarted(answer));
    this.updateService(id, { isRunning: true, pid: pidFromAnswer(answer) });
  }

  changePhpVersion = async (version: string): Promise<void> => {
    this.select("php", version);
    this.appendConsoleLine(line.phpChanging(version));
    const apache = this.state.services.find((s) => s.id === "apache");
    if (!apache?.isRunning) {
      this.appendConsoleLine(line.phpSaved(version));
      return;
    }
    this.appendConsoleLine(line.apacheReloading);
    try {
      await invoke("stop_service", { serviceId: "apache" });
      this.updateService("apache", { isRunning: false, pid: null });
      await this.sleep(500);
      const answer = String(
        await invoke("start_apache", { documentRoot: this.state.documentRoot, port: apache.port, phpVersion: version }),
      );
      this.appendConsoleLine(line.apacheRestarted(answer));
      this.updateService("apache", { isRunning: true, pid: pidFromAnswer(answer) });
    } catch (err) {
      this.appendConsoleLine(line.apacheRestartFailed(errorText(err)));
    }
  };

  /**
   * Keeps the MySQL record true to what the Settings screen's restart did:
   * stopped after its stop, running on the restart's port after its start.
   */
  mysqlStopped = (): void => this.updateService("mysql", { isRunning: false, pid: null });

  mysqlStarted = (answer: string, port: number): void =>
    this.updateService("mysql", { isRunning: true, pid: pidFromAnswer(answer), port });

  exitApp = async (): Promise<void> => {
    try {
      await invoke("exit_app");
    } catch (err) {
      console.error(err);
    }
  };
}
