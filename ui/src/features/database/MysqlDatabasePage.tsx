// The MySQL half of the Database tab: the databases of the selected version,
// search, bulk delete, and per database its tables window, a connection
// snippet, backup, import, rename and delete.
import { ArrowRightLeft, Database, KeyRound, Loader2, Plus, Trash2 } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import Button from "../../components/Button";
import Card from "../../components/Card";
import { ScreenHeading } from "../../components/ScreenHeading";
import { message } from "../../native/bridge";
import MysqlDatabaseList from "./MysqlDatabaseList";
import MysqlMigrationDialog from "./MysqlMigrationDialog";
import { CreateDatabaseDialog, RenameDatabaseDialog, RootPasswordDialog } from "./MysqlDialogs";
import { ProgressCard } from "./ProgressCard";
import { SearchField } from "./SearchField";
import { StatusLine } from "./StatusLine";
import { useMysqlActions } from "./useMysqlActions";
import { useMysqlDatabases } from "./useMysqlDatabases";

export interface MysqlDatabasePageProps {
  isMysqlRunning: boolean;
  mysqlVersion: string;
  onToggleService: (id: string) => Promise<void> | void;
  /** Called after a root-password action, which restarts our server. */
  onServicesChanged?: () => void;
}

type Dialog = { kind: "create" } | { kind: "password" } | { kind: "migration" } | { kind: "rename"; name: string } | null;

export default function MysqlDatabasePage({ isMysqlRunning, mysqlVersion, onToggleService, onServicesChanged }: MysqlDatabasePageProps) {
  const { t } = useTranslation();
  const version = mysqlVersion;
  const data = useMysqlDatabases(isMysqlRunning, version);
  const { list, busy, status, load, search, setSearch, selected, visible, allVisibleSelected, toggleOne, toggleVisible } = data;
  const actions = useMysqlActions(version, data);
  const { bulk, renaming } = actions;
  const [dialog, setDialog] = useState<Dialog>(null);

  const openMigration = () => {
    if (list.length > 0) {
      void message(t("mysql_migration.error_not_empty"), { title: t("database.notice"), kind: "warning" });
      return;
    }
    setDialog({ kind: "migration" });
  };

  const deleting = bulk.isDeleting;

  return (
    <div className="space-y-4" data-testid="mysql-db-page">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <ScreenHeading icon={<Database size={22} className="text-indigo-500" />} title={t("database.title")}>
          {t("database.description")}
        </ScreenHeading>
        <div className="flex gap-2">
          {list.length === 0 && (
            <Button tone="warning" data-testid="open-migration" title={t("mysql_migration.title")} disabled={deleting} icon={<ArrowRightLeft size={16} />} onClick={openMigration}>
              {t("mysql_migration.btn_short")}
            </Button>
          )}
          {isMysqlRunning && (
            <>
              <Button tone="plain" data-testid="open-root-password" title={t("database.btn_change_root_pass")} disabled={deleting} icon={<KeyRound size={16} />} onClick={() => setDialog({ kind: "password" })}>
                {t("database.btn_password_short")}
              </Button>
              <Button data-testid="open-create-db" title={t("database.btn_create")} disabled={deleting} icon={<Plus size={16} />} onClick={() => setDialog({ kind: "create" })}>
                {t("database.btn_create_short")}
              </Button>
            </>
          )}
        </div>
      </div>

      {isMysqlRunning && list.length > 0 && (
        <div className="flex flex-wrap items-center gap-3">
          <SearchField testId="db-search" value={search} onChange={setSearch} />
          {selected.length > 0 && (
            <Button tone="danger" data-testid="delete-selected" disabled={deleting} icon={<Trash2 size={16} />} onClick={() => void actions.bulkDelete()}>
              {t("database.btn_delete_selected")}
              {` (${selected.length})`}
            </Button>
          )}
          <span className="ml-auto text-sm text-slate-500" data-testid="db-total">
            {t("database.total_count", { count: visible.length })}
          </span>
        </div>
      )}

      <StatusLine text={status.message} testId="db-status" />

      <Card className="overflow-hidden p-0">
        {!isMysqlRunning ? (
          <div className="p-12 text-center text-slate-500" data-testid="mysql-off">
            <div className="font-semibold">{t("database.mysql_off")}</div>
            <div className="text-sm">{t("database.mysql_off_desc")}</div>
          </div>
        ) : list.length === 0 ? (
          <div className="p-12 text-center text-slate-500" data-testid="db-empty">
            {busy ? t("database.loading") : t("database.no_db")}
          </div>
        ) : (
          <MysqlDatabaseList
            visible={visible}
            selected={selected}
            allVisibleSelected={allVisibleSelected}
            busy={busy}
            deleting={deleting}
            toggleOne={toggleOne}
            toggleVisible={toggleVisible}
            actions={actions}
            onRename={(name) => setDialog({ kind: "rename", name })}
          />
        )}
      </Card>

      {busy && list.length === 0 && isMysqlRunning && (
        <div className="fixed inset-0 z-40 flex flex-col items-center justify-center gap-2 bg-black/40 text-white" data-testid="db-loading">
          <Loader2 size={32} className="animate-spin" />
          <div className="font-semibold">{t("database.loading")}</div>
          <div className="text-sm">{t("app.please_wait_process")}</div>
        </div>
      )}

      {bulk.isDeleting && (
        <ProgressCard
          testId="bulk-delete-progress"
          title={t("database.bulk_delete_title")}
          line={t("database.bulk_delete_progress", {
            current: bulk.current,
            total: bulk.total,
            percent: Math.round((bulk.current / Math.max(bulk.total, 1)) * 100),
          })}
          active={bulk.activeDb ? t("database.bulk_delete_active", { dbName: bulk.activeDb }) : ""}
          fraction={bulk.total ? bulk.current / bulk.total : 0}
          footer={t("database.btn_processing")}
        />
      )}

      {dialog?.kind === "create" && (
        <CreateDatabaseDialog mysqlVersion={version} onClose={() => setDialog(null)} onSuccess={() => void load()} />
      )}
      {dialog?.kind === "password" && (
        <RootPasswordDialog version={version} onClose={() => setDialog(null)} onDone={() => onServicesChanged?.()} />
      )}
      {dialog?.kind === "rename" && (
        <RenameDatabaseDialog
          oldName={dialog.name}
          busy={renaming}
          onClose={() => setDialog(null)}
          onConfirm={(newName) => void actions.rename(dialog.name, newName, () => setDialog(null))}
        />
      )}
      {dialog?.kind === "migration" && (
        <MysqlMigrationDialog
          isMysqlRunning={isMysqlRunning}
          mysqlVersion={version}
          onClose={() => setDialog(null)}
          onSuccess={() => void load()}
          onToggleMysql={() => onToggleService("mysql")}
        />
      )}
    </div>
  );
}
