// The MySQL half of the Database tab: the databases of the selected version,
// search, bulk delete, and per database its tables window, a connection
// snippet, backup, import, rename and delete.
import { ArrowRightLeft, Database, Download, FileCode, KeyRound, Loader2, Pencil, Plus, Trash2, Upload } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { reportError } from "../../frame/reportError";
import { mysqlTablesWindow, openWindow } from "../../frame/windows";
import Button from "../../components/Button";
import Card from "../../components/Card";
import { useFlash } from "../../components/useFlash";
import { ScreenHeading } from "../../components/ScreenHeading";
import { FIXED } from "../../i18n/fixed";
import { ask, errorText, message, openOne, saveDialog } from "../../native/bridge";
import { dropDatabase, exportDatabase, importDatabase, renameDatabase } from "../../native/commands/db_admin";
import { getDatabases } from "../../native/commands/db_browser";
import type { DatabaseInfo } from "../../native/types";
import MysqlMigrationDialog from "./MysqlMigrationDialog";
import { CreateDatabaseDialog, RenameDatabaseDialog, RootPasswordDialog } from "./MysqlDialogs";
import { ProgressCard } from "./ProgressCard";
import { runBatch } from "./runBatch";
import { StatusLine } from "./StatusLine";

const F = FIXED.database;

export interface MysqlDatabasePageProps {
  isMysqlRunning: boolean;
  mysqlVersion: string;
  onToggleService: (id: string) => Promise<void> | void;
  /** Called after a root-password action, which restarts our server. */
  onServicesChanged?: () => void;
}

/** "{name}_{YYYYMMDD}.sql.gz" with the UTC date. */
export function backupFileName(name: string, now: Date): string {
  const d = now.toISOString().slice(0, 10).replaceAll("-", "");
  return `${name}_${d}.sql.gz`;
}

export function envSnippet(name: string): string {
  return [
    "DB_CONNECTION=mysql",
    "DB_HOST=127.0.0.1",
    "DB_PORT=3306",
    `DB_DATABASE=${name}`,
    "DB_USERNAME=root",
    "DB_PASSWORD=",
  ].join("\n");
}

interface BulkProgress {
  isDeleting: boolean;
  current: number;
  total: number;
  activeDb: string;
}

const NO_BULK: BulkProgress = { isDeleting: false, current: 0, total: 0, activeDb: "" };

type Dialog = { kind: "create" } | { kind: "password" } | { kind: "migration" } | { kind: "rename"; name: string } | null;

export default function MysqlDatabasePage({ isMysqlRunning, mysqlVersion, onToggleService, onServicesChanged }: MysqlDatabasePageProps) {
  const { t } = useTranslation();
  const version = mysqlVersion;
  const [list, setList] = useState<DatabaseInfo[]>([]);
  const [busy, setBusy] = useState(false);
  const status = useFlash();
  const [search, setSearch] = useState("");
  const [selected, setSelected] = useState<string[]>([]);
  const [bulk, setBulk] = useState<BulkProgress>(NO_BULK);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [renaming, setRenaming] = useState(false);
  // One row action at a time, from its first question to its end.
  const acting = useRef(false);
  const loads = useRef(0);
  const running = useRef(isMysqlRunning);
  running.current = isMysqlRunning;

  const load = useCallback(async () => {
    if (!running.current) return;
    const mine = ++loads.current;
    setBusy(true);
    try {
      const answer = await getDatabases({ version });
      if (mine === loads.current) setList(answer);
    } catch (err) {
      if (mine === loads.current) status.show(t("database.error_connect") + errorText(err));
    } finally {
      if (mine === loads.current) setBusy(false);
    }
  }, [version, status.show, t]);

  useEffect(() => {
    if (isMysqlRunning) {
      status.show("");
      void load();
    } else {
      loads.current++;
      setBusy(false);
      setList([]);
      status.show(t("database.start_mysql_first"));
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isMysqlRunning, version]);

  const visible = list.filter((d) => d.name.toLowerCase().includes(search.toLowerCase()));
  const allVisibleSelected = visible.length > 0 && visible.every((d) => selected.includes(d.name));

  const toggleOne = (name: string) =>
    setSelected((s) => (s.includes(name) ? s.filter((n) => n !== name) : [...s, name]));
  const toggleVisible = () => {
    const names = visible.map((d) => d.name);
    setSelected((s) => (allVisibleSelected ? s.filter((n) => !names.includes(n)) : [...s, ...names.filter((n) => !s.includes(n))]));
  };

  /** Runs one row action unless another runs. */
  const rowAction = async (fn: () => Promise<void>) => {
    if (acting.current) return;
    acting.current = true;
    try {
      await fn();
    } finally {
      acting.current = false;
    }
  };

  const openTables = (name: string) => {
    try {
      openWindow(mysqlTablesWindow(name, version, t("database.manage_tables", { dbName: name }))).catch((err) =>
        window.alert(t("database.error_create_window") + errorText(err)),
      );
    } catch (err) {
      window.alert(t("database.error_react") + errorText(err));
    }
  };

  const copyEnv = (name: string) => {
    navigator.clipboard?.writeText(envSnippet(name)).catch(reportError);
    status.flash(t("database.copy_env_success", { dbName: name }), 3000);
  };

  const deleteOne = (name: string) =>
    rowAction(async () => {
      try {
        const yes = await ask(t("database.confirm_delete", { dbName: name }), { title: t("database.confirm_delete_title"), kind: "warning" });
        if (!yes) return;
        setBusy(true);
        try {
          const answer = await dropDatabase({ version, dbName: name });
          await load();
          setList((l) => l.filter((d) => d.name !== name));
          setSelected((s) => s.filter((n) => n !== name));
          status.show("✅ " + String(answer));
        } catch (err) {
          status.show(t("database.error_delete") + errorText(err));
        }
      } finally {
        setBusy(false);
        status.clearLater(4000);
      }
    });

  const backup = (name: string) =>
    rowAction(async () => {
      try {
        const savePath = await saveDialog({
          title: t("database.backup_title", { dbName: name }),
          defaultPath: backupFileName(name, new Date()),
          filters: [{ name: F.gzipFilter, extensions: ["sql.gz", "gz"] }],
        });
        if (!savePath) return;
        setBusy(true);
        status.show(t("database.backup_progress", { dbName: name }));
        try {
          const answer = await exportDatabase({ version, dbName: name, savePath });
          status.show("✅ " + String(answer));
          await message(t("database.backup_success_msg", { savePath }), { title: t("database.success"), kind: "info" });
        } catch (err) {
          status.show(t("database.error_backup") + errorText(err));
          await message(t("database.error_backup_msg") + errorText(err), { title: t("database.error"), kind: "error" });
        }
      } finally {
        setBusy(false);
        status.clearLater(5000);
      }
    });

  const restore = (name: string) =>
    rowAction(async () => {
      try {
        const yes = await ask(t("database.confirm_import", { dbName: name }), { title: t("database.confirm_import_title"), kind: "warning" });
        if (!yes) return;
        const filePath = await openOne({
          title: t("database.import_file_title", { dbName: name }),
          filters: [{ name: F.dumpFilter, extensions: ["sql", "sql.gz", "gz"] }],
        });
        if (!filePath) return;
        setBusy(true);
        status.show(t("database.import_progress", { dbName: name }));
        try {
          const answer = await importDatabase({ version, dbName: name, filePath });
          status.show("✅ " + String(answer));
          await message(t("database.import_success", { dbName: name }), { title: t("database.success"), kind: "info" });
        } catch (err) {
          status.show(t("database.error_import") + errorText(err));
        }
        // What a dump created, even one that failed half-way, shows in the counts.
        await load();
      } finally {
        setBusy(false);
        status.clearLater(5000);
      }
    });

  const rename = async (oldName: string, newName: string) => {
    if (renaming) return;
    setRenaming(true);
    setBusy(true);
    status.show(F.renaming(oldName));
    try {
      const answer = await renameDatabase({ version, oldName, newName });
      status.show("✅ " + String(answer));
      await load();
      setSelected((s) => s.filter((n) => n !== oldName));
      setDialog(null);
    } catch (err) {
      status.show(F.renameError + errorText(err));
    } finally {
      setRenaming(false);
      setBusy(false);
      status.clearLater(5000);
    }
  };

  const bulkDelete = async () => {
    if (selected.length === 0 || bulk.isDeleting) return;
    const names = [...selected];
    const yes = await ask(t("database.confirm_bulk_delete", { count: names.length }), {
      title: t("database.confirm_delete_title"),
      kind: "warning",
    });
    if (!yes) return;
    try {
      setBulk({ isDeleting: true, current: 0, total: names.length, activeDb: "" });
      const done = await runBatch(
        names,
        async (name) => {
          await dropDatabase({ version, dbName: name });
          setList((l) => l.filter((d) => d.name !== name));
        },
        (at) => setBulk((b) => ({ ...b, ...at })),
        t("database.success"),
      );
      status.show(t("database.bulk_delete_success", { count: done }));
      setSelected([]);
    } catch (err) {
      status.show(t("database.error_delete") + errorText(err));
    } finally {
      setTimeout(() => setBulk(NO_BULK), 800);
      status.clearLater(4000);
    }
  };

  const openMigration = () => {
    if (list.length > 0) {
      void message(t("mysql_migration.error_not_empty"), { title: t("database.notice"), kind: "warning" });
      return;
    }
    setDialog({ kind: "migration" });
  };

  const deleting = bulk.isDeleting;
  const rowButton = "rounded-md px-2 py-1 text-xs font-semibold disabled:opacity-50";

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
          <input
            data-testid="db-search"
            className="w-72 rounded-lg border border-slate-300 bg-white px-3 py-2 text-sm dark:border-slate-600 dark:bg-slate-800"
            placeholder={t("database.search_placeholder")}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          {selected.length > 0 && (
            <Button tone="danger" data-testid="delete-selected" disabled={deleting} icon={<Trash2 size={16} />} onClick={() => void bulkDelete()}>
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
          <table className="w-full text-left text-sm" data-testid="db-table">
            <thead className="bg-slate-50 text-xs uppercase text-slate-500 dark:bg-slate-900/50">
              <tr>
                <th className="px-3 py-3">
                  <input type="checkbox" data-testid="select-visible" checked={allVisibleSelected} onChange={toggleVisible} />
                </th>
                <th className="px-3 py-3">{t("database.table_idx")}</th>
                <th className="px-3 py-3">{t("database.table_name")}</th>
                <th className="px-3 py-3">{t("database.table_count")}</th>
                <th className="px-3 py-3">{t("database.table_size")}</th>
                <th className="px-3 py-3 text-right">{t("database.table_actions")}</th>
              </tr>
            </thead>
            <tbody>
              {visible.map((d, i) => {
                const on = selected.includes(d.name);
                return (
                  <tr key={d.name} data-db={d.name} className={`border-t border-slate-100 dark:border-slate-700 ${on ? "bg-indigo-50 dark:bg-indigo-900/20" : ""}`}>
                    <td className="px-3 py-2">
                      <input type="checkbox" data-testid="select-db" checked={on} onChange={() => toggleOne(d.name)} />
                    </td>
                    <td className="px-3 py-2 text-slate-500">{i + 1}</td>
                    <td className="px-3 py-2">
                      <button type="button" data-action="open-tables" className="font-semibold text-indigo-600 hover:underline dark:text-indigo-300" onClick={() => openTables(d.name)}>
                        {d.name}
                      </button>
                    </td>
                    <td className="px-3 py-2">
                      {d.table_count} {t("mysql_migration.files_count")}
                    </td>
                    <td className="px-3 py-2">
                      {Number(d.size_mb).toFixed(2)} {F.mb}
                    </td>
                    <td className="px-3 py-2">
                      <div className="flex justify-end gap-1">
                        <button type="button" data-action="env" title={t("database.btn_copy_env")} className={`${rowButton} bg-slate-100 dark:bg-slate-700`} onClick={() => copyEnv(d.name)}>
                          <FileCode size={13} className="mr-1 inline" />
                          {F.env}
                        </button>
                        <button type="button" data-action="export" title={t("database.btn_backup")} disabled={busy} className={`${rowButton} bg-green-100 text-green-700 dark:bg-green-900/40 dark:text-green-300`} onClick={() => void backup(d.name)}>
                          <Download size={13} className="mr-1 inline" />
                          {F.export}
                        </button>
                        <button type="button" data-action="import" title={t("database.btn_import")} disabled={busy} className={`${rowButton} bg-blue-100 text-blue-700 dark:bg-blue-900/40 dark:text-blue-300`} onClick={() => void restore(d.name)}>
                          <Upload size={13} className="mr-1 inline" />
                          {F.import}
                        </button>
                        <button type="button" data-action="rename" title={F.renameTitle} disabled={busy || deleting} className={`${rowButton} bg-amber-100 text-amber-700 dark:bg-amber-900/40 dark:text-amber-300`} onClick={() => setDialog({ kind: "rename", name: d.name })}>
                          <Pencil size={13} className="mr-1 inline" />
                          {F.rename}
                        </button>
                        <button type="button" data-action="delete" disabled={busy || deleting} className={`${rowButton} bg-red-100 text-red-700 dark:bg-red-900/40 dark:text-red-300`} onClick={() => void deleteOne(d.name)}>
                          <Trash2 size={13} className="mr-1 inline" />
                          {F.delete}
                        </button>
                      </div>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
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
          onConfirm={(newName) => void rename(dialog.name, newName)}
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
