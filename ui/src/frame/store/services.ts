// Services and console slice: the service records, the installed versions and
// their selection, the document root, the console lines and the routines that
// start and stop the servers.
import { errorText } from "../../native/bridge";
import { startApache } from "../../native/commands/apache";
import { getMysqlVersions, getPostgresqlVersions, startMysql, startPostgresql } from "../../native/commands/db_servers";
import { checkServiceStatus, exitApp, stopService } from "../../native/commands/host";
import { getPhpVersions } from "../../native/commands/php";
import { getVhosts, syncVhosts } from "../../native/commands/vhosts";
import { pidFromAnswer } from "../../native/answers";
import { FIRST_LINE, LOADING, line, stampLine } from "../consoleText";
import { reportError } from "../reportError";
import {
  KEYS,
  UNPRIVILEGED_APACHE_PORT,
  readLastVhostPort,
  restoreServices,
  storageGet,
  storageSet,
  type ServiceRecord,
} from "../storage";
import { asTextList, type SliceContext } from "./cell";
import type { DbKind } from "./preferences";

export interface BusyService {
  id: string;
  name: string;
  stopping: boolean;
}

export interface ServicesState {
  services: ServiceRecord[];
  phpVersions: string[];
  mysqlVersions: string[];
  postgresqlVersions: string[];
  selectedPhpVersion: string;
  selectedMysqlVersion: string;
  selectedPostgresqlVersion: string;
  documentRoot: string;
  consoleLines: string[];
  busy: BusyService | null;
}

export type VersionKind = "php" | DbKind;

/** Where a restarted Apache listens; a field left out is the frame's own. */
export interface ApacheStart {
  port: number;
  documentRoot?: string;
  phpVersion?: string;
}

export function initialServices(): { state: ServicesState; apacheFromDefaults: boolean } {
  const restored = restoreServices(storageGet(KEYS.services));
  storageSet(KEYS.services, JSON.stringify(restored.services));
  return {
    apacheFromDefaults: restored.apacheFromDefaults,
    state: {
      services: restored.services,
      phpVersions: [],
      mysqlVersions: [],
      postgresqlVersions: [],
      selectedPhpVersion: storageGet(KEYS.phpVer) ?? "",
      selectedMysqlVersion: storageGet(KEYS.mysqlVer) ?? "",
      selectedPostgresqlVersion: storageGet(KEYS.postgresqlVer) ?? "",
      documentRoot: LOADING,
      consoleLines: [FIRST_LINE],
      busy: null,
    },
  };
}

const VERSION_KEYS = {
  php: { list: "phpVersions", selected: "selectedPhpVersion", storage: KEYS.phpVer },
  mysql: { list: "mysqlVersions", selected: "selectedMysqlVersion", storage: KEYS.mysqlVer },
  postgresql: { list: "postgresqlVersions", selected: "selectedPostgresqlVersion", storage: KEYS.postgresqlVer },
} as const;

export function servicesSlice(ctx: SliceContext<ServicesState>, apacheFromDefaults: boolean) {
  const updateService = (id: string, patch: Partial<ServiceRecord>): void =>
    ctx.set({ services: ctx.get().services.map((s) => (s.id === id ? { ...s, ...patch } : s)) });

  const appendConsoleLine = (text: string): void => {
    ctx.set({ consoleLines: [...ctx.get().consoleLines, stampLine(text)] });
  };

  /**
   * Asks for each server's PID in turn; `seen` hears each answer as it comes
   * (null: not running). A failed question throws, unless `failed` takes it
   * and the scan goes on.
   */
  const scanServers = async (
    seen: (id: string, pid: number | null) => void,
    failed?: (err: unknown) => void,
  ): Promise<void> => {
    for (const id of ["apache", "mysql", "postgresql"]) {
      let pid;
      try {
        pid = await checkServiceStatus({ serviceId: id });
      } catch (err) {
        if (!failed) throw err;
        failed(err);
        continue;
      }
      seen(id, pid === null || pid === undefined ? null : Number(pid));
    }
  };

  /** Shows the servers a scan found as running with their PID, or stopped (PID null). */
  const showScanned = (found: Record<string, number | null>): void =>
    ctx.set({
      services: ctx.get().services.map((s) =>
        s.id in found ? { ...s, isRunning: found[s.id] !== null, pid: found[s.id] } : s,
      ),
    });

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

  /** Starts Apache; answers the reason when it was not started for want of a version. */
  async function startApacheRecord(record: ServiceRecord): Promise<string | null> {
    const { selectedPhpVersion: php, documentRoot } = ctx.get();
    if (!php) {
      appendConsoleLine(line.noPhp);
      return line.noPhp;
    }
    if (record.port !== readLastVhostPort(storageGet(KEYS.lastVhostPort))) {
      appendConsoleLine(line.portChanged);
      try {
        const vhosts = await getVhosts();
        await syncVhosts({ vhosts, port: record.port, documentRoot });
        storageSet(KEYS.lastVhostPort, String(record.port));
      } catch (err) {
        appendConsoleLine(line.vhostSyncFailed(errorText(err)));
      }
    }
    const answer = String(await startApache({ documentRoot: ctx.get().documentRoot, port: record.port, phpVersion: php }));
    appendConsoleLine(line.apacheStarted(answer));
    updateService("apache", { isRunning: true, pid: pidFromAnswer(answer) });
    return null;
  }

  async function startDatabase(id: DbKind, record: ServiceRecord): Promise<string | null> {
    const s = ctx.get();
    const version = id === "mysql" ? s.selectedMysqlVersion : s.selectedPostgresqlVersion;
    if (!version) {
      const missing = id === "mysql" ? line.noMysql : line.noPostgresql;
      appendConsoleLine(missing);
      return missing;
    }
    appendConsoleLine(id === "mysql" ? line.mysqlStarting : line.postgresqlStarting);
    const start = id === "mysql" ? startMysql : startPostgresql;
    const answer = String(await start({ version, port: record.port }));
    appendConsoleLine(id === "mysql" ? line.mysqlStarted(answer) : line.postgresqlStarted(answer));
    updateService(id, { isRunning: true, pid: pidFromAnswer(answer) });
    return null;
  }

  /**
   * Stops Apache, pauses `pauseMs` and starts it again; its record follows
   * each step. The document root and PHP version not given are the frame's
   * own at the moment of the start. Answers the start's answer; a failed step
   * throws and leaves the record as the last good step did.
   */
  async function restartApache(
    start: ApacheStart,
    pauseMs: number,
    sleep: (ms: number) => Promise<void> = ctx.sleep,
  ): Promise<string> {
    await stopService({ serviceId: "apache" });
    updateService("apache", { isRunning: false, pid: null });
    await sleep(pauseMs);
    const s = ctx.get();
    const answer = String(
      await startApache({
        documentRoot: start.documentRoot ?? s.documentRoot,
        port: start.port,
        phpVersion: start.phpVersion ?? s.selectedPhpVersion,
      }),
    );
    updateService("apache", { isRunning: true, pid: pidFromAnswer(answer) });
    return answer;
  }

  const actions = {
    setServices(services: ServiceRecord[]): void {
      apacheFromDefaults = false;
      ctx.set({ services });
    },
    setSelectedMysqlVersion: (v: string): void => select("mysql", v),
    setSelectedPostgresqlVersion: (v: string): void => select("postgresql", v),
    onDocumentRootChange(path: string): void {
      storageSet(KEYS.docRoot, path);
      ctx.set({ documentRoot: path });
    },
    appendConsoleLine,
    restartApache,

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

    /**
     * Starts a stopped service or stops a running one, writing the outcome to
     * the console. Answers null when it succeeded, else the reason.
     */
    async toggleService(id: string): Promise<string | null> {
      const record = ctx.get().services.find((s) => s.id === id);
      if (!record) return null;
      appendConsoleLine(line.sending(record.isRunning, record.name));
      ctx.set({ busy: { id, name: record.name || id, stopping: record.isRunning } });
      try {
        if (record.isRunning) {
          const answer = await stopService({ serviceId: id });
          appendConsoleLine(line.success(String(answer)));
          updateService(id, { isRunning: false, pid: null });
        } else if (id === "apache") {
          return await startApacheRecord(record);
        } else if (id === "mysql" || id === "postgresql") {
          return await startDatabase(id, record);
        }
        return null;
      } catch (err) {
        appendConsoleLine(line.operationFailed(record.name, errorText(err)));
        return errorText(err);
      } finally {
        ctx.set({ busy: null });
      }
    },

    async changePhpVersion(version: string): Promise<void> {
      select("php", version);
      appendConsoleLine(line.phpChanging(version));
      const apache = ctx.get().services.find((s) => s.id === "apache");
      if (!apache?.isRunning) {
        appendConsoleLine(line.phpSaved(version));
        return;
      }
      appendConsoleLine(line.apacheReloading);
      try {
        const answer = await restartApache({ port: apache.port, phpVersion: version }, 500);
        appendConsoleLine(line.apacheRestarted(answer));
      } catch (err) {
        appendConsoleLine(line.apacheRestartFailed(errorText(err)));
      }
    },

    /**
     * Keeps a service record true to what a screen's own restart did:
     * stopped after its stop, running (on the restart's port, when given)
     * after its start.
     */
    serviceStopped: (id: string): void => updateService(id, { isRunning: false, pid: null }),
    serviceStarted: (id: string, answer: string, port?: number): void =>
      updateService(id, { isRunning: true, pid: pidFromAnswer(answer), ...(port === undefined ? {} : { port }) }),

    /**
     * Reads the three servers' state again and shows it as it is: running
     * with its PID, or stopped (after an update stopped them and failed).
     */
    async recheckServices(): Promise<void> {
      const found: Record<string, number | null> = {};
      await scanServers(
        (id, pid) => (found[id] = pid),
        reportError,
      );
      showScanned(found);
    },

    async exitApp(): Promise<void> {
      try {
        await exitApp();
      } catch (err) {
        reportError(err);
      }
    },
  };

  const internal = {
    select,
    takeVersions,

    /** Where ports below 1024 need root, a default Apache record listens on 8080. */
    applyPlatformDefaults(key: string): void {
      if (key !== "linux" || !apacheFromDefaults) return;
      apacheFromDefaults = false;
      const apache = ctx.get().services.find((s) => s.id === "apache");
      if (apache && !apache.isRunning && apache.port === 80) {
        updateService("apache", { port: UNPRIVILEGED_APACHE_PORT });
      }
    },

    /** Loads the installed versions of the three servers. */
    async loadVersions(): Promise<void> {
      takeVersions("php", asTextList(await getPhpVersions()));
      takeVersions("mysql", asTextList(await getMysqlVersions()));
      takeVersions("postgresql", asTextList(await getPostgresqlVersions()));
    },

    /** Adopts servers that already run: the start-up scan. */
    async adoptRunning(): Promise<void> {
      appendConsoleLine(line.scanning);
      const found: Record<string, number> = {};
      await scanServers((id, pid) => {
        if (pid === null) return;
        found[id] = pid;
        appendConsoleLine(line.detected(id, pid));
      });
      showScanned(found);
    },
  };

  return { actions, internal };
}

export type ServicesActions = ReturnType<typeof servicesSlice>["actions"];
