// Services and console slice: the service records, the document root, the
// console lines, the start-up scan of servers already running, and the
// routines that start and stop the servers (./serviceRoutines).
import { checkServiceStatus, exitApp } from "../../native/commands/host";
import { FIRST_LINE, LOADING, line, stampLine } from "../consoleText";
import { reportError } from "../reportError";
import {
  KEYS,
  UNPRIVILEGED_APACHE_PORT,
  restoreServices,
  storageGet,
  storageSet,
  type ServiceRecord,
} from "../storage";
import type { SliceContext } from "./cell";
import {
  changePhpVersion,
  restartService,
  toggleService,
  type BusyService,
  type ServiceDesk,
  type ServiceKind,
  type StartOf,
} from "./serviceRoutines";
import type { VersionsState } from "./versions";

export type { ApacheStart, BusyService, DatabaseStart, ServiceKind } from "./serviceRoutines";

export interface ServicesState {
  services: ServiceRecord[];
  documentRoot: string;
  consoleLines: string[];
  busy: BusyService | null;
}

export function initialServices(): { state: ServicesState; apacheFromDefaults: boolean } {
  const restored = restoreServices(storageGet(KEYS.services));
  storageSet(KEYS.services, JSON.stringify(restored.services));
  return {
    apacheFromDefaults: restored.apacheFromDefaults,
    state: {
      services: restored.services,
      documentRoot: LOADING,
      consoleLines: [FIRST_LINE],
      busy: null,
    },
  };
}

export function servicesSlice(
  ctx: SliceContext<ServicesState & VersionsState>,
  apacheFromDefaults: boolean,
  selectPhp: (version: string) => void,
) {
  const desk: ServiceDesk = {
    ...ctx,
    updateService: (id, patch) =>
      ctx.set({ services: ctx.get().services.map((s) => (s.id === id ? { ...s, ...patch } : s)) }),
    appendConsoleLine: (text) => ctx.set({ consoleLines: [...ctx.get().consoleLines, stampLine(text)] }),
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

  const actions = {
    setServices(services: ServiceRecord[]): void {
      apacheFromDefaults = false;
      ctx.set({ services });
    },
    onDocumentRootChange(path: string): void {
      storageSet(KEYS.docRoot, path);
      ctx.set({ documentRoot: path });
    },
    appendConsoleLine: desk.appendConsoleLine,
    toggleService: (id: string): Promise<string | null> => toggleService(desk, id),
    restartService: <K extends ServiceKind>(
      kind: K,
      start: StartOf[K],
      pauseMs: number,
      sleep?: (ms: number) => Promise<void>,
    ): Promise<string> => restartService(desk, kind, start, pauseMs, sleep),
    changePhpVersion: (version: string): Promise<void> => changePhpVersion(desk, selectPhp, version),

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
    /** Where ports below 1024 need root, a default Apache record listens on 8080. */
    applyPlatformDefaults(key: string): void {
      if (key !== "linux" || !apacheFromDefaults) return;
      apacheFromDefaults = false;
      const apache = ctx.get().services.find((s) => s.id === "apache");
      if (apache && !apache.isRunning && apache.port === 80) {
        desk.updateService("apache", { port: UNPRIVILEGED_APACHE_PORT });
      }
    },

    /** Adopts servers that already run: the start-up scan. */
    async adoptRunning(): Promise<void> {
      desk.appendConsoleLine(line.scanning);
      const found: Record<string, number> = {};
      await scanServers((id, pid) => {
        if (pid === null) return;
        found[id] = pid;
        desk.appendConsoleLine(line.detected(id, pid));
      });
      showScanned(found);
    },
  };

  return { actions, internal };
}

export type ServicesActions = ReturnType<typeof servicesSlice>["actions"];
