// Taking over MySQL data from another installation: stop our server, pick the
// foreign data folder, then copy the chosen databases one by one or, when the
// data sits in a shared tablespace, clone the whole folder.
import { AlertTriangle, CheckCircle2, FolderSearch, OctagonAlert } from "lucide-react";
import { Trans, useTranslation } from "react-i18next";
import Button from "../../components/Button";
import DialogTitle from "../../components/DialogTitle";
import { FIELD_CLASS } from "../../components/fieldClass";
import Modal from "../../components/Modal";
import MigrationFoundList from "./MigrationFoundList";
import { ProgressCard } from "./ProgressCard";
import { useMysqlMigration } from "./useMysqlMigration";

export interface MysqlMigrationDialogProps {
  onClose: () => void;
  onSuccess: () => void;
  isMysqlRunning: boolean;
  mysqlVersion: string;
  onToggleMysql: () => Promise<void> | void;
}

export default function MysqlMigrationDialog({ onClose, onSuccess, isMysqlRunning, mysqlVersion, onToggleMysql }: MysqlMigrationDialogProps) {
  const { t } = useTranslation();
  const { source, found, selected, setSelected, migrating, shared, stopping, progress, allSelected, toggle, pick, stopMysql, migrateSelected, fullClone } =
    useMysqlMigration({ version: mysqlVersion, onToggleMysql, onSuccess, onClose });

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
            <MigrationFoundList found={found} selected={selected} allSelected={allSelected} toggle={toggle} setSelected={setSelected} />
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
