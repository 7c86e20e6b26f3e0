// The tables window of one MySQL database (`?view=tables`): its tables, a SQL
// console, and per table the data explorer and the structure manager.
import { Database, Loader2, RefreshCw, Settings2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { TablesWindowProps } from "../../app/screens";
import { FIXED } from "../../i18n/fixed";
import { errorText } from "../../native/bridge";
import { executeCustomQuery, getTables } from "../../native/commands/dbadmin";
import { parseGrid, type Grid } from "./grid";
import { useWindowTheme } from "./parts";
import SqlConsole from "./SqlConsole";
import TableDataExplorer from "./TableDataExplorer";
import TableStructureManager from "./TableStructureManager";

/** A console answer: "Thực thi thành công!" for statements without rows, else a result text. */
export function readMysqlAnswer(answer: string): Grid | null {
  if (answer.startsWith("Thực thi thành công!")) return null;
  const grid = parseGrid(answer, true);
  return grid && grid.columns[0] !== "" ? grid : null;
}

export default function MysqlTablesWindow({ db: dbName, version }: TablesWindowProps) {
  const { t } = useTranslation();
  useWindowTheme();
  const [tables, setTables] = useState<string[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [explore, setExplore] = useState<string | null>(null);
  const [structure, setStructure] = useState<string | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      setTables(await getTables({ version, dbName }));
      setError("");
    } catch (err) {
      setError(errorText(err));
    } finally {
      setLoading(false);
    }
  }, [version, dbName]);

  useEffect(() => {
    void load();
  }, [load]);

  return (
    <div className="min-h-screen bg-slate-50 p-6 text-slate-800 dark:bg-slate-900 dark:text-slate-100" data-testid="mysql-tables-window">
      <div className="mx-auto max-w-5xl space-y-6">
        <header className="flex items-center justify-between">
          <div className="flex items-center gap-3">
            <Database className="text-indigo-500" />
            <div>
              <h1 className="text-lg font-bold">{t("table_manager.title_structure")}</h1>
              <div className="text-sm text-slate-500">
                {FIXED.tables.databaseLabel}
                <span className="font-semibold">{dbName}</span>
              </div>
            </div>
          </div>
          <button type="button" data-testid="tables-refresh" onClick={() => void load()} className="rounded-lg p-2 hover:bg-slate-200 dark:hover:bg-slate-800">
            <RefreshCw size={18} className={loading ? "animate-spin" : ""} />
          </button>
        </header>

        <div className="rounded-2xl border border-slate-200 bg-white p-5 dark:border-slate-700 dark:bg-slate-800">
          <SqlConsole
            label={t("table_manager.title_console")}
            placeholder={FIXED.tables.consolePlaceholder}
            run={(query) => executeCustomQuery({ version, dbName, query })}
            read={readMysqlAnswer}
          />
        </div>

        <div className="rounded-2xl border border-slate-200 bg-white dark:border-slate-700 dark:bg-slate-800">
          <h2 className="border-b border-slate-200 px-5 py-3 font-semibold dark:border-slate-700">{t("table_manager.tables_in_db", { db: dbName })}</h2>
          {loading ? (
            <div className="flex items-center justify-center gap-2 p-10 text-slate-500">
              <Loader2 className="animate-spin" size={18} />
              {t("table_manager.loading_tables")}
            </div>
          ) : error ? (
            <div className="m-5 whitespace-pre-wrap rounded-lg border border-red-200 bg-red-50 p-4 text-sm text-red-700 dark:border-red-800 dark:bg-red-900/30 dark:text-red-300" data-testid="tables-error">
              {error}
            </div>
          ) : tables.length === 0 ? (
            <div className="p-10 text-center text-slate-500" data-testid="tables-empty">
              <div className="font-medium">{t("table_manager.no_tables")}</div>
              <div className="text-sm">{t("table_manager.hint_create_table")}</div>
            </div>
          ) : (
            <table className="w-full text-left text-sm" data-testid="tables-list">
              <thead className="bg-slate-50 text-xs uppercase text-slate-500 dark:bg-slate-900/50">
                <tr>
                  <th className="px-5 py-2">{t("table_manager.col_table_name")}</th>
                  <th className="px-5 py-2 text-right">{t("table_manager.btn_structure")}</th>
                </tr>
              </thead>
              <tbody>
                {tables.map((name) => (
                  <tr key={name} data-table={name} onClick={() => setExplore(name)} className="cursor-pointer border-t border-slate-100 hover:bg-indigo-50 dark:border-slate-700 dark:hover:bg-slate-700/50">
                    <td className="px-5 py-2 font-medium">{name}</td>
                    <td className="px-5 py-2 text-right">
                      <button
                        type="button"
                        data-action="structure"
                        title={t("table_manager.btn_structure")}
                        onClick={(e) => {
                          e.stopPropagation();
                          setStructure(name);
                        }}
                        className="rounded p-1 text-slate-500 hover:bg-slate-200 dark:hover:bg-slate-600"
                      >
                        <Settings2 size={16} />
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      </div>
      {explore !== null && <TableDataExplorer version={version} dbName={dbName} tableName={explore} onClose={() => setExplore(null)} />}
      {structure !== null && <TableStructureManager version={version} dbName={dbName} tableName={structure} onClose={() => setStructure(null)} />}
    </div>
  );
}
