// The PostgreSQL half of the Database tab: the databases of the selected
// version as cards, create, delete and a tables window per database.
import { Database, Plus, RefreshCw, Table2, Trash2 } from "lucide-react";
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { reportError } from "../../frame/reportError";
import { openWindow, postgresTablesWindow } from "../../frame/windows";
import Button from "../../components/Button";
import { ScreenHeading } from "../../components/ScreenHeading";
import { FIXED } from "../../i18n/fixed";
import { ask, errorText } from "../../native/bridge";
import { createPostgresqlDatabase, dropPostgresqlDatabase, getPostgresqlDatabases } from "../../native/commands/db_browser";
import { CreateDbDialog } from "./CreateDbDialog";
import { SearchField } from "./SearchField";
import { StatusLine } from "./StatusLine";
import { useServerDatabases } from "./useServerDatabases";

const F = FIXED.postgres;
const SYSTEM_DATABASES = ["postgres", "template1"];
const NAME_RULE = /^[a-z][a-z0-9_]*$/;

export function CreatePostgresDatabaseDialog({
  postgresVersion,
  onClose,
  onSuccess,
}: {
  postgresVersion: string;
  onClose: () => void;
  onSuccess: () => void;
}) {
  const { t } = useTranslation();
  return (
    <CreateDbDialog
      testPrefix="create-pg-db"
      title={t("postgres_database.btn_create")}
      hint={F.nameHint}
      transform={(typed) => typed.toLowerCase()}
      refusal={(name) => (NAME_RULE.test(name) ? null : F.invalidName)}
      create={async (name) => {
        await createPostgresqlDatabase({ version: postgresVersion, dbName: name });
        return t("table_manager.msg_exec_success");
      }}
      onClose={onClose}
      onSuccess={onSuccess}
    />
  );
}

export default function PostgresDatabasePage({ isPostgresRunning, postgresVersion }: { isPostgresRunning: boolean; postgresVersion: string }) {
  const { t } = useTranslation();
  const [status, setStatus] = useState("");
  const [search, setSearch] = useState("");
  const [creating, setCreating] = useState(false);
  const version = postgresVersion;

  const read = useCallback(() => getPostgresqlDatabases({ version }), [version]);
  const failed = (err: unknown) => setStatus(F.error + errorText(err));
  const { list, busy: loading, setBusy: setLoading, load } = useServerDatabases(isPostgresRunning, read, failed);

  const shown = list.filter((d) => !SYSTEM_DATABASES.includes(d.name) && d.name.toLowerCase().includes(search.toLowerCase()));

  const remove = async (name: string) => {
    const yes = await ask(t("postgres_database.confirm_delete", { dbName: name }), {
      title: t("postgres_database.confirm_delete_title"),
      kind: "warning",
    });
    if (!yes) return;
    setLoading(true);
    try {
      await dropPostgresqlDatabase({ version, dbName: name });
      await load();
      setStatus(F.deleted + name);
    } catch (err) {
      window.alert(F.alertError(errorText(err)));
    } finally {
      setLoading(false);
    }
  };

  const manage = (name: string) => {
    openWindow(postgresTablesWindow(name, version, t("postgres_database.manage_tables", { dbName: name }))).catch(reportError);
  };

  const off = !isPostgresRunning || loading;

  return (
    <div className="space-y-4" data-testid="pg-db-page">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <ScreenHeading icon={<Database size={22} className="text-sky-500" />} title={t("postgres_database.title")}>
          {t("postgres_database.description")}
        </ScreenHeading>
        <div className="flex gap-2">
          <Button tone="plain" data-testid="pg-refresh" title={F.refresh} disabled={off} onClick={() => void load()}>
            <RefreshCw size={16} className={loading ? "animate-spin" : ""} />
          </Button>
          <Button data-testid="open-create-pg-db" disabled={off} icon={<Plus size={16} />} onClick={() => setCreating(true)}>
            {t("postgres_database.btn_create")}
          </Button>
        </div>
      </div>

      <SearchField testId="pg-search" value={search} onChange={setSearch} />

      <StatusLine text={status} testId="pg-status" />

      {!isPostgresRunning ? (
        <div className="rounded-2xl border border-slate-200 bg-white p-12 text-center text-slate-500 dark:border-slate-700 dark:bg-slate-800" data-testid="pg-off">
          <div className="font-semibold">{t("postgres_database.postgres_off")}</div>
          <div className="text-sm">{t("postgres_database.postgres_off_desc")}</div>
        </div>
      ) : shown.length === 0 ? (
        <div className="p-12 text-center text-slate-500" data-testid="pg-empty">
          {loading ? t("database.loading") : t("postgres_database.no_db")}
        </div>
      ) : (
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
          {shown.map((d) => (
            <div key={d.name} data-pg-db={d.name} className="rounded-2xl border border-slate-200 bg-white p-4 shadow-sm dark:border-slate-700 dark:bg-slate-800">
              <div className="flex items-start justify-between gap-2">
                <div className="truncate font-semibold" title={d.name}>
                  {d.name}
                </div>
                <button type="button" data-action="delete" onClick={() => void remove(d.name)} className="rounded p-1 text-red-500 hover:bg-red-50 dark:hover:bg-red-900/30">
                  <Trash2 size={15} />
                </button>
              </div>
              <div className="mt-1 text-sm text-slate-500">
                {Number(d.size_mb).toFixed(2)}
                {FIXED.database.mbSuffix}
              </div>
              <Button tone="plain" data-action="manage" className="mt-3 w-full justify-center" icon={<Table2 size={15} />} onClick={() => manage(d.name)}>
                {t("postgres_database.btn_manage_tables")}
              </Button>
            </div>
          ))}
        </div>
      )}

      {creating && <CreatePostgresDatabaseDialog postgresVersion={version} onClose={() => setCreating(false)} onSuccess={() => void load()} />}
    </div>
  );
}
