// The tables window of one PostgreSQL database (`?view=postgres_tables`):
// its tables with sizes, a SQL console, a table's rows and its columns, and
// the create-table dialog.
import { ArrowLeft, Eye, Plus, Settings2, Trash2 } from "lucide-react";
import { useCallback, useState } from "react";
import toast from "react-hot-toast";
import { useTranslation } from "react-i18next";
import Button from "../../components/Button";
import { FIXED } from "../../i18n/fixed";
import { ask, errorText } from "../../native/bridge";
import { executePostgresqlQuery, getPostgresqlTables } from "../../native/commands/db_browser";
import CreatePostgresTableDialog from "./CreatePostgresTableDialog";
import { readPostgresAnswer } from "../../native/answers";
import PostgresDataView from "./PostgresDataView";
import PostgresStructureView from "./PostgresStructureView";
import { PANEL_CLASS, tableListState, useTableList, WindowHeader, type TablesWindowProps } from "./tablesWindow";
import { pgName } from "./sql";
import SqlConsole from "./SqlConsole";

const F = FIXED.postgres;

type Mode = "list" | "data" | "structure";

export default function PostgresTablesWindow({ db: dbName, version }: TablesWindowProps) {
  const { t, i18n } = useTranslation();
  const fetch = useCallback(() => getPostgresqlTables({ version, dbName }), [version, dbName]);
  const { tables, loading: listLoading, error, load } = useTableList(fetch);
  const [dropping, setDropping] = useState(false);
  const loading = listLoading || dropping;
  const [selected, setSelected] = useState<string | null>(null);
  const [mode, setMode] = useState<Mode>("list");
  const [creating, setCreating] = useState(false);

  const dropTable = async (name: string) => {
    if (!(await ask(F.confirmDeleteTable(name), { title: F.deleteTableTitle, kind: "warning" }))) return;
    setDropping(true);
    try {
      await executePostgresqlQuery({ version, dbName, query: `DROP TABLE ${pgName(name)};` });
      toast.success(F.tableDeleted(name));
      await load();
    } catch (err) {
      toast.error(errorText(err));
    } finally {
      setDropping(false);
    }
  };

  const open = (name: string, m: Mode) => {
    setSelected(name);
    setMode(m);
  };

  const fmt = (text: string, decimals: boolean) => {
    const n = decimals ? parseFloat(text) : parseInt(text, 10);
    return Number.isNaN(n) ? text : n.toLocaleString(i18n.language, decimals ? { maximumFractionDigits: 2 } : undefined);
  };

  const tab = (m: Mode, label: string) => (
    <button
      type="button"
      data-mode={m}
      onClick={() => setMode(m)}
      className={`rounded-md px-3 py-1 text-sm ${mode === m ? "bg-white font-semibold text-indigo-600 shadow dark:bg-slate-700 dark:text-white" : "text-slate-500"}`}
    >
      {label}
    </button>
  );

  return (
    <div className="min-h-screen bg-slate-50 p-6 text-slate-800 dark:bg-slate-900 dark:text-slate-100" data-testid="pg-tables-window">
      <div className="mx-auto max-w-5xl space-y-6">
        <WindowHeader title={F.explorer} dbName={dbName} loading={loading} onRefresh={() => void load()} refreshTestId="pg-tables-refresh">
          <Button data-testid="pg-open-create-table" icon={<Plus size={16} />} onClick={() => setCreating(true)}>
            {F.createTable}
          </Button>
        </WindowHeader>

        <div className={`${PANEL_CLASS} p-5`}>
          <SqlConsole
            label={F.console}
            placeholder={F.consolePlaceholder}
            run={(query) => executePostgresqlQuery({ version, dbName, query })}
            read={readPostgresAnswer}
            emptyWord={F.empty}
          />
        </div>

        <div className={`${PANEL_CLASS} p-5`}>
          <h2 className="mb-3 font-semibold">{t("table_manager.tables_in_db", { db: dbName })}</h2>
          {mode !== "list" && selected !== null ? (
            <div className="space-y-3">
              <div className="flex items-center gap-3">
                <button type="button" data-testid="pg-back" onClick={() => setMode("list")} className="flex items-center text-sm text-indigo-600">
                  <ArrowLeft size={14} />
                  {F.backToList}
                </button>
                <div className="inline-flex gap-1 rounded-lg bg-slate-100 p-1 dark:bg-slate-900">
                  {tab("data", F.data)}
                  {tab("structure", F.structure)}
                </div>
              </div>
              {mode === "data" ? (
                <PostgresDataView key={selected} dbName={dbName} tableName={selected} postgresVersion={version} />
              ) : (
                <PostgresStructureView key={selected} dbName={dbName} tableName={selected} postgresVersion={version} />
              )}
            </div>
          ) : (
            tableListState(t, { loading, error, empty: tables.length === 0, prefix: "pg-tables" }) ?? (
            <table className="w-full text-left text-sm" data-testid="pg-tables-list">
              <thead className="bg-slate-50 text-xs uppercase text-slate-500 dark:bg-slate-900/50">
                <tr>
                  <th className="px-3 py-2">{t("table_manager.col_table_name")}</th>
                  <th className="px-3 py-2">{t("table_manager.col_rows")}</th>
                  <th className="px-3 py-2">{t("table_manager.col_size")}</th>
                  <th className="px-3 py-2 text-right">{F.actions}</th>
                </tr>
              </thead>
              <tbody>
                {tables.map((tb) => (
                  <tr key={tb.name} data-pg-table={tb.name} className="border-t border-slate-100 dark:border-slate-700">
                    <td className="px-3 py-2 font-medium">{tb.name}</td>
                    <td className="px-3 py-2">{fmt(tb.rows, false)}</td>
                    <td className="px-3 py-2">
                      {fmt(tb.size_kb, true)}
                      {F.kb}
                    </td>
                    <td className="px-3 py-2">
                      <div className="flex justify-end gap-1 text-xs">
                        <button type="button" data-action="view-data" onClick={() => open(tb.name, "data")} className="flex items-center gap-1 rounded bg-indigo-50 px-2 py-1 text-indigo-700 dark:bg-indigo-900/40 dark:text-indigo-300">
                          <Eye size={13} />
                          {F.viewData}
                        </button>
                        <button type="button" data-action="structure" onClick={() => open(tb.name, "structure")} className="flex items-center gap-1 rounded bg-slate-100 px-2 py-1 dark:bg-slate-700">
                          <Settings2 size={13} />
                          {F.structure}
                        </button>
                        <button type="button" data-action="delete-table" onClick={() => void dropTable(tb.name)} className="flex items-center gap-1 rounded bg-red-50 px-2 py-1 text-red-700 dark:bg-red-900/40 dark:text-red-300">
                          <Trash2 size={13} />
                          {F.deleteTable}
                        </button>
                      </div>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
            )
          )}
        </div>
      </div>
      {creating && <CreatePostgresTableDialog dbName={dbName} postgresVersion={version} onClose={() => setCreating(false)} onSuccess={() => void load()} />}
    </div>
  );
}
