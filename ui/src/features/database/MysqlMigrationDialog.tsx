// Taking over MySQL data from another installation: stop our server, pick the
// foreign data folder, then copy the chosen databases one by one or, when the
// data sits in a shared tablespace, clone the whole folder.
import { AlertTriangle, CheckCircle2, FolderSearch, OctagonAlert } from "lucide-react";
import { useState } from "react";
import toast from "react-hot-toast";
import { Trans, useTranslation } from "react-i18next";
import Button from "../../components/Button";
import DialogTitle from "../../components/DialogTitle";
import { FIELD_CLASS } from "../../components/fieldClass";
import Modal from "../../components/Modal";
import { reportError } from "../../frame/reportError";
import { FIXED } from "../../i18n/fixed";
import { ask, errorText, openOne } from "../../native/bridge";
import {
  clearMysqlPasswordConfig,
  listExternalDatabases,
  migrateFullMysqlInstance,
  migrateMysqlDatabases,
} from "../../native/commands/db_admin";
import type { ExternalDatabase } from "../../native/types";
import { ProgressCard } from "./ProgressCard";
import { runBatch } from "./runBatch";

export interface MysqlMigrationDialogProps {
  onClose: () => void;
  onSuccess: () => void;
  isMysqlRunning: boolean;
  mysqlVersion: string;
  onToggleMysql: () => Promise<void> | void;
}

interface Progress {
  current: number;
  total: number;
  activeDb: string;
  type: "partial" | "full";
}

export default function MysqlMigrationDialog({ onClose, onSuccess, isMysqlRunning, mysqlVersion, onToggleMysql }: MysqlMigrationDialogProps) {
  const { t } = useTranslation();
  const [source, setSource] = useState("");
  const [found, setFound] = useState<ExternalDatabase[]>([]);
  const [selected, setSelected] = useState<string[]>([]);
  const [migrating, setMigrating] = useState(false);
  const [shared, setShared] = useState(false);
  const [stopping, setStopping] = useState(false);
  const [progress, setProgress] = useState<Progress>({ current: 0, total: 0, activeDb: "", type: "partial" });
  const version = mysqlVersion;

  const scan = async (path: string) => {
    try {
      const [dbs, isShared] = await listExternalDatabases({ path });
      setFound(dbs);
      setShared(isShared);
      setSelected(dbs.map((d) => d.name));
    } catch (err) {
      toast.error(errorText(err));
      setFound([]);
    }
  };

  const pick = async () => {
    try {
      const path = await openOne({ directory: true, title: t("mysql_migration.select_dir") });
      if (!path) return;
      setSource(path);
      await scan(path);
    } catch (err) {
      toast.error(errorText(err));
    }
  };

  const stopMysql = async () => {
    setStopping(true);
    try {
      await onToggleMysql();
    } catch (err) {
      toast.error(errorText(err));
    } finally {
      setStopping(false);
    }
  };

  const allSelected = found.length > 0 && found.every((d) => selected.includes(d.name));
  const toggle = (name: string) => setSelected((s) => (s.includes(name) ? s.filter((n) => n !== name) : [...s, name]));

  const migrateSelected = async () => {
    if (migrating) return;
    if (selected.length === 0) {
      toast.error(t("mysql_migration.error_empty"));
      return;
    }
    const names = [...selected];
    setMigrating(true);
    setProgress({ current: 0, total: names.length, activeDb: "", type: "partial" });
    await runBatch(
      names,
      // The version's own data folder, not always the 5.x one.
      (name) => migrateMysqlDatabases({ sourcePath: source, dbNames: [name], version }),
      (at) => setProgress((p) => ({ ...p, ...at })),
      t("mysql_migration.success"),
      (name, err) => toast.error(FIXED.database.migrationError(name, errorText(err))),
    );
    toast.success(t("mysql_migration.success"));
    // The server's root password is unchanged by a copy of database folders:
    // the stored one stays, or every later login would fail.
    onSuccess();
    setTimeout(onClose, 1200);
    setMigrating(false);
  };

  const fullClone = async () => {
    if (migrating) return;
    const yes = await ask(t("mysql_migration.confirm_full_migrate_body"), {
      title: t("mysql_migration.confirm_full_migrate_title"),
      kind: "warning",
    });
    if (!yes) return;
    setMigrating(true);
    setProgress({ current: 40, total: 100, activeDb: t("mysql_migration.migration_cloning"), type: "full" });
    try {
      const answer = await migrateFullMysqlInstance({ sourcePath: source, version });
      setProgress((p) => ({ ...p, current: 100 }));
      toast.success(String(answer), { duration: 8000 });
      // The clone reset the server's root password to empty.
      try {
        await clearMysqlPasswordConfig({ version });
      } catch (err) {
        reportError(err);
      }
      onSuccess();
      setTimeout(onClose, 1500);
    } catch (err) {
      toast.error(errorText(err));
    } finally {
      setMigrating(false);
    }
  };

  const percent = Math.round((progress.current / (progress.total || 1)) * 100);
  const showGate = isMysqlRunning && !migrating;

  return (
    <Modal
      testId="migration-dialog"
      title={
        <DialogTitle onClose={onClose}>
          <span>{t("mysql_migration.title")}</span>
          <span className="block text-sm font-normal text-slate-500">{t("mysql_migration.desc")}</span>
        </DialogTitle>
      }
      footer={
        !isMysqlRunning && !shared ? (
          <Button data-testid="migrate-selected" busy={migrating} disabled={migrating || selected.length === 0} onClick={() => void migrateSelected()}>
            {t("mysql_migration.btn_migrate")}
          </Button>
        ) : undefined
      }
    >
      {showGate ? (
        <div className="space-y-3 rounded-xl border border-red-300 bg-red-50 p-4 text-red-700 dark:border-red-800 dark:bg-red-900/30 dark:text-red-300" data-testid="migration-gate">
          <h4 className="flex items-center gap-2 font-bold">
            <OctagonAlert size={18} />
            {t("mysql_migration.migration_stop_mysql")} {t("mysql_migration.warning_dangerous")}
          </h4>
          <p className="text-sm">{t("mysql_migration.migration_required_msg")}</p>
          <Button tone="danger" data-testid="migration-stop-mysql" busy={stopping} disabled={stopping} onClick={() => void stopMysql()}>
            {t("mysql_migration.migration_stop_mysql")} {t("mysql_migration.btn_now")}
          </Button>
        </div>
      ) : (
        <div className={`space-y-4 ${migrating ? "pointer-events-none opacity-50" : ""}`} data-testid="migration-body">
          {!migrating && (
            <div className="flex items-start gap-2 rounded-lg border border-green-200 bg-green-50 p-3 text-sm text-green-700 dark:border-green-800 dark:bg-green-900/30 dark:text-green-300">
              <CheckCircle2 size={16} className="mt-0.5 shrink-0" />
              <div>
                <div className="font-semibold">{t("mysql_migration.migration_ready_msg")}</div>
                <div>{t("mysql_migration.cold_migration_msg")}</div>
              </div>
            </div>
          )}
          <label className="block text-sm font-medium">{t("mysql_migration.select_dir")}</label>
          <div className="flex gap-2">
            <input readOnly data-testid="migration-source" className={FIELD_CLASS} placeholder={t("mysql_migration.select_dir_ph")} value={source} />
            <Button tone="plain" data-testid="migration-scan" icon={<FolderSearch size={16} />} onClick={() => void pick()}>
              {t("mysql_migration.btn_scan")}
            </Button>
          </div>

          {found.length > 0 && !shared && (
            <div data-testid="migration-list">
              <div className="mb-2 flex items-center justify-between text-sm">
                <span className="font-semibold">{t("mysql_migration.found_dbs", { count: found.length })}</span>
                <button
                  type="button"
                  data-testid="migration-select-all"
                  className="text-indigo-600 hover:underline"
                  onClick={() => setSelected(allSelected ? [] : found.map((d) => d.name))}
                >
                  {allSelected ? t("database.btn_cancel") : t("mysql_migration.select_all")}
                </button>
              </div>
              <div className="max-h-56 space-y-1 overflow-y-auto">
                {found.map((d) => {
                  const on = selected.includes(d.name);
                  return (
                    <label
                      key={d.name}
                      data-found={d.name}
                      className={`flex cursor-pointer items-center gap-3 rounded-lg border px-3 py-2 text-sm ${
                        on ? "border-indigo-300 bg-indigo-50 dark:border-indigo-700 dark:bg-indigo-900/30" : "border-slate-200 dark:border-slate-700"
                      }`}
                    >
                      <input type="checkbox" checked={on} onChange={() => toggle(d.name)} />
                      <span className="font-medium">{d.name}</span>
                      <span
                        className={`rounded px-1.5 py-0.5 text-xs font-semibold ${
                          d.db_type === "Standalone" ? "bg-green-100 text-green-700" : "bg-red-100 text-red-700"
                        }`}
                      >
                        {d.db_type}
                      </span>
                      <span className="text-xs text-slate-500">
                        {d.file_count} {t("mysql_migration.files_count")}
                      </span>
                      <span className="ml-auto text-xs text-slate-500">
                        {d.size_mb}
                        {FIXED.database.mbSuffix}
                      </span>
                    </label>
                  );
                })}
              </div>
            </div>
          )}

          {shared && (
            <div className="space-y-2 rounded-xl border border-red-300 bg-red-50 p-4 text-sm text-red-700 dark:border-red-800 dark:bg-red-900/30 dark:text-red-300" data-testid="migration-shared">
              <h4 className="font-bold">{t("mysql_migration.shared_tablespace_detected")}</h4>
              <p>
                <Trans i18nKey="mysql_migration.shared_tablespace_desc" components={{ b: <b /> }} />
              </p>
              <p>{t("mysql_migration.shared_tablespace_force_msg")}</p>
              <Button tone="danger" data-testid="migration-full-clone" disabled={migrating} onClick={() => void fullClone()}>
                {t("mysql_migration.btn_full_clone")}
              </Button>
              <p className="text-xs">{t("mysql_migration.full_clone_recommend")}</p>
            </div>
          )}

          <div className="flex items-start gap-2 rounded-lg border border-amber-200 bg-amber-50 p-3 text-sm text-amber-800 dark:border-amber-800 dark:bg-amber-900/30 dark:text-amber-300">
            <AlertTriangle size={16} className="mt-0.5 shrink-0" />
            <div>
              <div className="font-semibold">{t("mysql_migration.warning_title")}</div>
              <div>{t("mysql_migration.warning_msg")}</div>
            </div>
          </div>
        </div>
      )}

      {migrating && (
        <ProgressCard
          testId="migration-progress"
          title={t("mysql_migration.migration_progress_title")}
          line={
            progress.type === "partial"
              ? t("mysql_migration.migration_progress", { current: progress.current, total: progress.total, percent })
              : `${percent}%`
          }
          active={progress.activeDb ? t("mysql_migration.migration_active_status", { dbName: progress.activeDb }) : ""}
          fraction={progress.total ? progress.current / progress.total : 0}
          footer={t("database.btn_processing")}
        />
      )}
    </Modal>
  );
}
