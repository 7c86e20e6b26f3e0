// The tables window of one MySQL database (`?view=tables`): its tables, a SQL
// console, and per table the data explorer and the structure manager.
import { Settings2 } from "lucide-react";
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { FIXED } from "../../i18n/fixed";
import { executeCustomQuery, getTables } from "../../native/commands/db_browser";
import { readMysqlAnswer } from "../../native/answers";
import { CornerToaster } from "./cornerToast";
import SqlConsole from "./SqlConsole";
import TableDataExplorer from "./TableDataExplorer";
import TableStructureManager from "./TableStructureManager";
import { PANEL_CLASS, tableListState, useTableList, WindowHeader, type TablesWindowProps } from "./tablesWindow";

export default function MysqlTablesWindow({ db: dbName, version }: TablesWindowProps) {
  const { t } = useTranslation();
  const fetch = useCallback(() => getTables({ version, dbName }), [version, dbName]);
  const { tables, loading, error, load } = useTableList(fetch);
  const [explore, setExplore] = useState<string | null>(null);
  const [structure, setStructure] = useState<string | null>(null);

  return (
    <div className="min-h-screen bg-slate-50 p-6 text-slate-800 dark:bg-slate-900 dark:text-slate-100" data-testid="mysql-tables-window">
      <div className="mx-auto max-w-5xl space-y-6">
        <WindowHeader title={t("table_manager.title_structure")} dbName={dbName} loading={loading} onRefresh={() => void load()} refreshTestId="tables-refresh" />

        <div className={`${PANEL_CLASS} p-5`}>
          <SqlConsole
            label={t("table_manager.title_console")}
            placeholder={FIXED.tables.consolePlaceholder}
            run={(query) => executeCustomQuery({ version, dbName, query })}
            read={readMysqlAnswer}
          />
        </div>

        <div className={PANEL_CLASS}>
          <h2 className="border-b border-slate-200 px-5 py-3 font-semibold dark:border-slate-700">{t("table_manager.tables_in_db", { db: dbName })}</h2>
          {tableListState(t, { loading, error, empty: tables.length === 0, prefix: "tables" }) ?? (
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
      <CornerToaster />
      {explore !== null && <TableDataExplorer version={version} dbName={dbName} tableName={explore} onClose={() => setExplore(null)} />}
      {structure !== null && <TableStructureManager version={version} dbName={dbName} tableName={structure} onClose={() => setStructure(null)} />}
    </div>
  );
}
