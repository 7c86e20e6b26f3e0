// The routines that start, stop and restart the three servers. Each keeps the
// service record true to what it did and writes its steps to the console.
import { errorText } from "../../native/bridge";
import { startApache } from "../../native/commands/apache";
import { startMysql, startPostgresql } from "../../native/commands/db_servers";
import { stopService } from "../../native/commands/host";
import { syncVhosts, getVhosts } from "../../native/commands/vhosts";
import { pidFromAnswer } from "../../native/answers";
import { line } from "../consoleText";
import { KEYS, readLastVhostPort, storageGet, storageSet, type ServiceRecord } from "../storage";
import type { SliceContext } from "./cell";
import type { DbKind } from "./preferences";
import type { VersionsState } from "./versions";

export type ServiceKind = "apache" | DbKind;

/** Where a restarted Apache listens; a field left out is the frame's own. */
export interface ApacheStart {
  port: number;
  documentRoot?: string;
  phpVersion?: string;
}

/** Where a restarted database server listens; without a version, the selected one. */
export interface DatabaseStart {
  port: number;
  version?: string;
}

export interface StartOf {
  apache: ApacheStart;
  mysql: DatabaseStart;
  postgresql: DatabaseStart;
}

/** The service a start or stop is under way for. */
export interface BusyService {
  id: string;
  name: string;
  stopping: boolean;
}

/** The part of the frame's state the routines read and write. */
export interface RoutineState extends VersionsState {
  services: ServiceRecord[];
  documentRoot: string;
  busy: BusyService | null;
}

/** What the routines use of the frame: its state and pause, and the services slice's two writers. */
export interface ServiceDesk extends SliceContext<RoutineState> {
  updateService(id: string, patch: Partial<ServiceRecord>): void;
  appendConsoleLine(text: string): void;
}

/** Starts Apache; answers the reason when it was not started for want of a version. */
async function startApacheRecord(desk: ServiceDesk, record: ServiceRecord): Promise<string | null> {
  const { selectedPhpVersion: php, documentRoot } = desk.get();
  if (!php) {
    desk.appendConsoleLine(line.noPhp);
    return line.noPhp;
  }
  if (record.port !== readLastVhostPort(storageGet(KEYS.lastVhostPort))) {
    desk.appendConsoleLine(line.portChanged);
    try {
      const vhosts = await getVhosts();
      await syncVhosts({ vhosts, port: record.port, documentRoot });
      storageSet(KEYS.lastVhostPort, String(record.port));
    } catch (err) {
      desk.appendConsoleLine(line.vhostSyncFailed(errorText(err)));
    }
  }
  const answer = String(await startApache({ documentRoot: desk.get().documentRoot, port: record.port, phpVersion: php }));
  desk.appendConsoleLine(line.apacheStarted(answer));
  desk.updateService("apache", { isRunning: true, pid: pidFromAnswer(answer) });
  return null;
}

/** Starts MySQL or PostgreSQL; answers the reason when it was not started for want of a version. */
async function startDatabase(desk: ServiceDesk, id: DbKind, record: ServiceRecord): Promise<string | null> {
  const s = desk.get();
  const version = id === "mysql" ? s.selectedMysqlVersion : s.selectedPostgresqlVersion;
  if (!version) {
    const missing = id === "mysql" ? line.noMysql : line.noPostgresql;
    desk.appendConsoleLine(missing);
    return missing;
  }
  desk.appendConsoleLine(id === "mysql" ? line.mysqlStarting : line.postgresqlStarting);
  const start = id === "mysql" ? startMysql : startPostgresql;
  const answer = String(await start({ version, port: record.port }));
  desk.appendConsoleLine(id === "mysql" ? line.mysqlStarted(answer) : line.postgresqlStarted(answer));
  desk.updateService(id, { isRunning: true, pid: pidFromAnswer(answer) });
  return null;
}

/**
 * Starts a stopped service or stops a running one, writing the outcome to
 * the console. Answers null when it succeeded, else the reason.
 */
export async function toggleService(desk: ServiceDesk, id: string): Promise<string | null> {
  const record = desk.get().services.find((s) => s.id === id);
  if (!record) return null;
  desk.appendConsoleLine(line.sending(record.isRunning, record.name));
  desk.set({ busy: { id, name: record.name || id, stopping: record.isRunning } });
  try {
    if (record.isRunning) {
      const answer = await stopService({ serviceId: id });
      desk.appendConsoleLine(line.success(String(answer)));
      desk.updateService(id, { isRunning: false, pid: null });
    } else if (id === "apache") {
      return await startApacheRecord(desk, record);
    } else if (id === "mysql" || id === "postgresql") {
      return await startDatabase(desk, id, record);
    }
    return null;
  } catch (err) {
    desk.appendConsoleLine(line.operationFailed(record.name, errorText(err)));
    return errorText(err);
  } finally {
    desk.set({ busy: null });
  }
}

/** The start command of `kind` with `start`'s values, the frame's own where one is left out. */
function startAs<K extends ServiceKind>(desk: ServiceDesk, kind: K, start: StartOf[K]): Promise<unknown> {
  const s = desk.get();
  if (kind === "apache") {
    const a = start as ApacheStart;
    return startApache({
      documentRoot: a.documentRoot ?? s.documentRoot,
      port: a.port,
      phpVersion: a.phpVersion ?? s.selectedPhpVersion,
    });
  }
  const d = start as DatabaseStart;
  if (kind === "mysql") return startMysql({ version: d.version ?? s.selectedMysqlVersion, port: d.port });
  return startPostgresql({ version: d.version ?? s.selectedPostgresqlVersion, port: d.port });
}

/**
 * Stops the service, pauses `pauseMs` and starts it again; its record
 * follows each step (after the start: running, with the start's PID and
 * port). Values `start` leaves out are the frame's own at the moment of the
 * start. Answers the start's answer; a failed step throws and leaves the
 * record as the last good step did.
 */
export async function restartService<K extends ServiceKind>(
  desk: ServiceDesk,
  kind: K,
  start: StartOf[K],
  pauseMs: number,
  sleep: (ms: number) => Promise<void> = desk.sleep,
): Promise<string> {
  await stopService({ serviceId: kind });
  desk.updateService(kind, { isRunning: false, pid: null });
  await sleep(pauseMs);
  const answer = String(await startAs(desk, kind, start));
  desk.updateService(kind, { isRunning: true, pid: pidFromAnswer(answer), port: start.port });
  return answer;
}

/** Selects a PHP version; a running Apache is restarted with it. */
export async function changePhpVersion(
  desk: ServiceDesk,
  select: (version: string) => void,
  version: string,
): Promise<void> {
  select(version);
  desk.appendConsoleLine(line.phpChanging(version));
  const apache = desk.get().services.find((s) => s.id === "apache");
  if (!apache?.isRunning) {
    desk.appendConsoleLine(line.phpSaved(version));
    return;
  }
  desk.appendConsoleLine(line.apacheReloading);
  try {
    const answer = await restartService(desk, "apache", { port: apache.port, phpVersion: version }, 500);
    desk.appendConsoleLine(line.apacheRestarted(answer));
  } catch (err) {
    desk.appendConsoleLine(line.apacheRestartFailed(errorText(err)));
  }
}
