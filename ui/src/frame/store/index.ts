// The main window's shared state, composed of four slices: services and
// console (./services, with their routines in ./serviceRoutines), installed
// versions and their selection (./versions), preferences (./preferences),
// catalogue and downloads (./catalogue). One instance lives for the life of the page; screens read it
// through `useFrame` and call its routines.
import { appVersion } from "../../native/bridge";
import { initDocumentRoot } from "../../native/commands/apache";
import { getMachineId, getPlatformKey } from "../../native/commands/host";
import { FALLBACK_VERSION, LOADING, line } from "../consoleText";
import { KEYS, storageGet, storageSet, systemPrefersDark } from "../storage";
import { errorText } from "../../native/bridge";
import { realSleep, StateCell, type SliceContext } from "./cell";
import { catalogueSlice, initialCatalogue, type CatalogueActions, type CatalogueState } from "./catalogue";
import { initialPreferences, preferencesSlice, type PreferencesActions, type PreferencesState } from "./preferences";
import { initialServices, servicesSlice, type ServicesActions, type ServicesState } from "./services";
import { initialVersions, versionsSlice, type VersionsActions, type VersionsState } from "./versions";

export type { DbKind } from "./preferences";
export type { ApacheStart, BusyService, DatabaseStart, ServiceKind } from "./services";
export type { VersionMap } from "./catalogue";

export interface FrameCoreState {
  machineId: string;
  appVersion: string;
  starting: boolean;
}

export type FrameState = FrameCoreState & ServicesState & VersionsState & PreferencesState & CatalogueState;

export interface FrameOptions {
  /** Pause used between steps; tests replace it. */
  sleep?: (ms: number) => Promise<void>;
  fetch?: typeof fetch;
  prefersDark?: boolean;
  /** How long the start-up waits for the update service's catalogue before going on. */
  catalogueWaitMs?: number;
}

/** How long the start-up waits for the catalogue before it leaves the skeleton. */
export const CATALOGUE_WAIT_MS = 500;

/** Resolves when `work` has settled or `ms` have passed, whichever comes first. */
function settledOrLate(work: Promise<unknown>, ms: number): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<void>((resolve) => (timer = setTimeout(resolve, ms)));
  return Promise.race([work.then(() => undefined, () => undefined), late]).finally(() => clearTimeout(timer));
}

export interface FrameStore extends ServicesActions, VersionsActions, PreferencesActions, CatalogueActions {}

export class FrameStore {
  readonly getState: () => FrameState;
  readonly subscribe: (fn: () => void) => () => void;
  private readonly ctx: SliceContext<FrameState>;
  private readonly services: ReturnType<typeof servicesSlice>["internal"];
  private readonly versions: ReturnType<typeof versionsSlice>["internal"];
  private readonly catalogue: ReturnType<typeof catalogueSlice>["internal"];
  private platformKeyAnswer: Promise<string> | null = null;
  private loading: Promise<void> | null = null;
  private readonly catalogueWaitMs: number;

  constructor(opts: FrameOptions = {}) {
    const services = initialServices();
    const cell = new StateCell<FrameState>(
      {
        ...services.state,
        ...initialVersions(),
        ...initialPreferences(opts.prefersDark ?? systemPrefersDark()),
        ...initialCatalogue(),
        machineId: "",
        appVersion: LOADING,
        starting: true,
      },
      (patch) => {
        if (patch.services) storageSet(KEYS.services, JSON.stringify(patch.services));
      },
    );
    this.getState = cell.getState;
    this.subscribe = cell.subscribe;
    this.ctx = { get: cell.getState, set: cell.set, sleep: opts.sleep ?? realSleep };
    this.catalogueWaitMs = opts.catalogueWaitMs ?? CATALOGUE_WAIT_MS;

    const ver = versionsSlice(this.ctx);
    const svc = servicesSlice(this.ctx, services.apacheFromDefaults, (version) => ver.internal.select("php", version));
    const fetchFn = opts.fetch ?? ((...a) => fetch(...a));
    const cat = catalogueSlice(this.ctx, {
      fetch: fetchFn,
      platformKey: () => this.askPlatformKey(),
      select: ver.internal.select,
      refresh: (kind) => (kind === "mysql" ? ver.actions.refreshMysqlVersions() : ver.actions.refreshPostgresqlVersions()),
    });
    this.services = svc.internal;
    this.versions = ver.internal;
    this.catalogue = cat.internal;
    Object.assign(this, svc.actions, ver.actions, preferencesSlice(this.ctx), cat.actions);
  }

  /**
   * Work of the main window when its page loads: the version query, the
   * platform key (for Apache's default port) and the start-up chain.
   */
  load(): Promise<void> {
    if (this.loading) return this.loading;
    appVersion().then(
      (v) => this.ctx.set({ appVersion: String(v) }),
      () => this.ctx.set({ appVersion: FALLBACK_VERSION }),
    );
    this.askPlatformKey();
    this.loading = this.startup();
    return this.loading;
  }

  private askPlatformKey(): Promise<string> {
    if (!this.platformKeyAnswer) {
      this.platformKeyAnswer = getPlatformKey().then((k) => String(k));
      this.platformKeyAnswer.then(
        (key) => this.services.applyPlatformDefaults(key),
        () => {},
      );
    }
    return this.platformKeyAnswer;
  }

  /** The start-up chain; the skeleton gives way 300 ms after it ends. */
  async startup(): Promise<void> {
    try {
      let root = storageGet(KEYS.docRoot);
      if (root === null) {
        root = String(await initDocumentRoot());
        storageSet(KEYS.docRoot, root);
      }
      this.ctx.set({ documentRoot: root });
      await this.versions.loadVersions();
      try {
        this.ctx.set({ machineId: String(await getMachineId()) });
      } catch {
        // No identifier: the remote-control relay stays off.
      }
      // The catalogue is asked for first, but an update service that is slow
      // or silent holds neither the adoption of running servers nor, for
      // more than a moment, the skeleton: a later catalogue still lands.
      const catalogue = settledOrLate(this.catalogue.load(), this.catalogueWaitMs);
      await this.services.adoptRunning();
      await catalogue;
    } catch (err) {
      this.appendConsoleLine(line.startupError(errorText(err)));
    } finally {
      await this.ctx.sleep(300);
      this.ctx.set({ starting: false });
    }
  }
}
