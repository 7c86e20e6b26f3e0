// The tables window of one PostgreSQL database (`?view=postgres_tables`):
// its tables with sizes, a SQL console, a table's rows and its columns, and
// the create-table dialog.
import { ArrowLeft, ChevronLeft, ChevronRight, Eye, Plus, RefreshCw, Settings2, Trash2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import toast from "react-hot-toast";
import { useTranslation } from "react-i18next";
import Button from "../../components/Button";
import DialogTitle from "../../components/DialogTitle";
import { FIELD_CLASS } from "../../components/fieldClass";
import Modal from "../../components/Modal";
import { reportError } from "../../frame/reportError";
import { FIXED } from "../../i18n/fixed";
import { ask, errorText } from "../../native/bridge";
import {
  executePostgresqlQuery,
  getPostgresqlTableData,
  getPostgresqlTables,
  getPostgresqlTableStructure,
} from "../../native/commands/db_browser";
import type { ColumnInfo } from "../../native/types";
import { parseGrid, readPostgresAnswer, type Grid } from "../../native/answers";
import { ErrorBox, useSubmit } from "./MysqlDialogs";
import { BusyText } from "./ProgressCard";
import { GridHead, ResultGrid } from "./ResultGrid";
import { PANEL_CLASS, tableListState, useTableList, WindowHeader, type TablesWindowProps } from "./tablesWindow";
import { createPgTableSql, pgName, type PgColumn } from "./sql";
import SqlConsole from "./SqlConsole";

const F = FIXED.postgres;
export const PG_PAGE_SIZE = 50;

interface ViewProps {
  dbName: string;
  tableName: string;
  postgresVersion: string;
}

export function PostgresTableDataView({ dbName, tableName, postgresVersion }: ViewProps) {
  const { t } = useTranslation();
  const [grid, setGrid] = useState<Grid | null>(null);
  const [loading, setLoading] = useState(false);
  const [page, setPage] = useState(0);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const text = await getPostgresqlTableData({
        version: postgresVersion,
        dbName,
        tableName,
        limit: PG_PAGE_SIZE,
        offset: page * PG_PAGE_SIZE,
      });
      setGrid(parseGrid(String(text), false));
    } catch (err) {
      reportError(err);
    } finally {
      setLoading(false);
    }
  }, [postgresVersion, dbName, tableName, page]);

  useEffect(() => {
    void load();
  }, [load]);

  const rows = grid?.rows.length ?? 0;
  return (
    <div className="space-y-3" data-testid="pg-data-view">
      <div className="flex items-center gap-2">
        <span className="font-semibold">{tableName}</span>
        <button type="button" data-testid="pg-prev" disabled={page === 0 || loading} onClick={() => setPage((p) => Math.max(0, p - 1))} className="ml-auto rounded border px-2 py-1 disabled:opacity-40">
          <ChevronLeft size={14} />
        </button>
        <span className="text-sm" data-testid="pg-page">
          {F.page}
          {page + 1}
        </span>
        <button type="button" data-testid="pg-next" disabled={loading || rows < PG_PAGE_SIZE} onClick={() => setPage((p) => p + 1)} className="rounded border px-2 py-1 disabled:opacity-40">
          <ChevronRight size={14} />
        </button>
        <button type="button" data-testid="pg-data-refresh" onClick={() => void load()} className="rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-700">
          <RefreshCw size={15} className={loading ? "animate-spin" : ""} />
        </button>
      </div>
      {loading ? (
        <BusyText text="" />
      ) : grid && grid.columns.length > 0 && grid.columns[0] !== "" ? (
        <ResultGrid grid={grid} testId="pg-data-grid" maxHeight="max-h-[28rem]" />
      ) : (
        <div className="p-8 text-center text-slate-500">{t("table_viewer.no_data")}</div>
      )}
    </div>
  );
}

export function PostgresTableStructureView({ dbName, tableName, postgresVersion }: ViewProps) {
  const [columns, setColumns] = useState<ColumnInfo[]>([]);
  const [loading, setLoading] = useState(false);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      setColumns(await getPostgresqlTableStructure({ version: postgresVersion, dbName, tableName }));
    } catch (err) {
      reportError(err);
    } finally {
      setLoading(false);
    }
  }, [postgresVersion, dbName, tableName]);

  useEffect(() => {
    void load();
  }, [load]);

  return (
    <div className="space-y-3" data-testid="pg-structure-view">
      <div className="flex items-center gap-2">
        <span className="font-semibold">
          {tableName}
          {F.structureSuffix}
        </span>
        <button type="button" onClick={() => void load()} className="ml-auto rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-700">
          <RefreshCw size={15} className={loading ? "animate-spin" : ""} />
        </button>
      </div>
      {loading ? (
        <BusyText text="" />
      ) : (
        <table className="min-w-full text-left text-sm" data-testid="pg-structure-table">
          <GridHead columns={[F.field, F.type, F.null, F.default]} />
          <tbody>
            {columns.map((c) => (
              <tr key={c.field} className="border-t border-slate-100 dark:border-slate-800">
                <td className="px-3 py-1.5 font-medium">{c.field}</td>
                <td className="px-3 py-1.5 font-mono text-xs">{c.type_name}</td>
                <td className="px-3 py-1.5">
                  <span className={`rounded px-1.5 py-0.5 text-xs font-semibold ${c.null === F.yes ? "bg-green-100 text-green-700" : "bg-red-100 text-red-700"}`}>{c.null}</span>
                </td>
                <td className="px-3 py-1.5 font-mono text-xs">{c.default ? c.default : F.nullValue}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

const FIRST_COLUMN: PgColumn = { name: "id", type: "serial", isNullable: false, isPrimaryKey: true };
const ADDED_COLUMN: PgColumn = { name: "", type: "varchar(255)", isNullable: true, isPrimaryKey: false };

export function CreatePostgresTableDialog({
  dbName,
  postgresVersion,
  onClose,
  onSuccess,
}: {
  dbName: string;
  postgresVersion: string;
  onClose: () => void;
  onSuccess: () => void;
}) {
  const [table, setTable] = useState("");
  const [columns, setColumns] = useState<PgColumn[]>([FIRST_COLUMN]);
  const { busy, error, submit: run } = useSubmit();
  const edit = (i: number, patch: Partial<PgColumn>) => setColumns((cs) => cs.map((c, j) => (j === i ? { ...c, ...patch } : c)));

  const refusal = table.trim() === "" ? F.enterTableName : columns.some((c) => c.name.trim() === "") ? F.columnsNeedNames : null;
  const submit = () =>
    run(refusal, async () => {
      await executePostgresqlQuery({ version: postgresVersion, dbName, query: createPgTableSql(table, columns) });
      toast.success(F.tableCreated);
      onSuccess();
      onClose();
    });

  return (
    <Modal
      testId="create-pg-table-dialog"
      wide={false}
      title={<DialogTitle onClose={onClose}>{F.newTable}</DialogTitle>}
      footer={
        <>
          <Button tone="plain" onClick={onClose}>
            {F.cancel}
          </Button>
          <Button data-testid="create-pg-table-submit" busy={busy} disabled={busy || table.trim() === ""} onClick={() => void submit()}>
            {F.createTableButton}
          </Button>
        </>
      }
    >
      <label className="block text-sm font-medium">{F.tableName}</label>
      <input autoFocus data-testid="pg-table-name" className={FIELD_CLASS} placeholder={F.tablePlaceholder} value={table} onChange={(e) => setTable(e.target.value.toLowerCase())} />
      <div className="flex items-center justify-between">
        <span className="text-sm font-medium">{F.columns}</span>
        <button type="button" data-testid="pg-add-column" className="flex items-center text-sm text-indigo-600" onClick={() => setColumns((cs) => [...cs, ADDED_COLUMN])}>
          <Plus size={14} />
          {F.addColumn}
        </button>
      </div>
      <div className="space-y-2">
        {columns.map((c, i) => (
          <div key={i} className="flex items-center gap-2 text-xs" data-pg-column={i}>
            <input data-field="name" className={FIELD_CLASS} placeholder={F.columnPlaceholder} value={c.name} onChange={(e) => edit(i, { name: e.target.value.toLowerCase() })} />
            <select data-field="type" className={`${FIELD_CLASS} w-36`} value={c.type} onChange={(e) => edit(i, { type: e.target.value })}>
              {F.types.map((ty) => (
                <option key={ty} value={ty}>
                  {ty}
                </option>
              ))}
            </select>
            <label className="flex items-center gap-1 whitespace-nowrap">
              <input type="checkbox" data-field="not-null" checked={!c.isNullable} onChange={(e) => edit(i, { isNullable: !e.target.checked })} />
              {F.notNull}
            </label>
            <label className="flex items-center gap-1">
              <input type="checkbox" data-field="pk" checked={c.isPrimaryKey} onChange={(e) => edit(i, { isPrimaryKey: e.target.checked })} />
              {F.pk}
            </label>
            {columns.length > 1 && (
              <button type="button" data-action="remove-column" onClick={() => setColumns((cs) => cs.filter((_, j) => j !== i))} className="text-red-500">
                <Trash2 size={14} />
              </button>
            )}
          </div>
        ))}
      </div>
      <ErrorBox text={error} testId="create-pg-table-error" />
    </Modal>
  );
}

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
                <PostgresTableDataView key={selected} dbName={dbName} tableName={selected} postgresVersion={version} />
              ) : (
                <PostgresTableStructureView key={selected} dbName={dbName} tableName={selected} postgresVersion={version} />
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
