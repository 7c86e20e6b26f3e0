// The columns of one MySQL table, each saved through its own ALTER TABLE.
import { Plus, Save, Trash2, X } from "lucide-react";
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { FIXED } from "../../i18n/fixed";
import { ask, errorText } from "../../native/bridge";
import { executeCustomQuery, getTableStructure } from "../../native/commands/db_browser";
import type { DescribeRow } from "../../native/types";
import { cornerToast } from "./cornerToast";
import { BusyText } from "./ProgressCard";
import { dropColumnSql, saveColumnSql, type ColumnRow } from "./sql";
import type { TableViewProps } from "./TableDataExplorer";
import { useLoad } from "./useLoad";

const F = FIXED.tables;

export function columnRowOf(d: DescribeRow): ColumnRow {
  return { field: d.Field, type_name: d.Type, null: d.Null, key: d.Key, default: d.Default, extra: d.Extra, originalField: d.Field };
}

const CELL_INPUT = "w-full rounded border border-slate-300 bg-white px-2 py-1 text-xs dark:border-slate-600 dark:bg-slate-800";

export default function TableStructureManager({ version, dbName, tableName, onClose }: TableViewProps) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const fetch = useCallback(
    async () => (await getTableStructure({ version, dbName, tableName })).map(columnRowOf),
    [version, dbName, tableName],
  );
  const failed = useCallback((err: unknown) => cornerToast(t("table_manager.msg_structure_load_error") + errorText(err), "error"), [t]);
  const { value: rows, setValue: setRows, loading, load } = useLoad<ColumnRow[]>(fetch, [], failed);

  const edit = (i: number, patch: Partial<ColumnRow>) => setRows((rs) => rs.map((r, j) => (j === i ? { ...r, ...patch } : r)));

  const addColumn = () =>
    setRows((rs) => [
      ...rs,
      { field: `new_column_${rs.length + 1}`, type_name: "VARCHAR(100)", null: "YES", key: "", default: null, extra: "", isNew: true },
    ]);

  const runAlter = async (query: string) => {
    setBusy(true);
    try {
      await executeCustomQuery({ version, dbName, query });
      cornerToast(t("table_manager.msg_structure_save_success"), "success");
      await load();
    } catch (err) {
      cornerToast(t("table_manager.msg_structure_save_error") + errorText(err), "error");
    } finally {
      setBusy(false);
    }
  };

  const drop = async (i: number) => {
    const row = rows[i];
    if (row.isNew) {
      setRows((rs) => rs.filter((_, j) => j !== i));
      return;
    }
    if (!(await ask(t("table_manager.confirm_drop_column", { column: row.field }), { kind: "warning" }))) return;
    await runAlter(dropColumnSql(tableName, row.originalField ?? row.field));
  };

  return (
    <div className="fixed inset-0 z-50 flex flex-col bg-white dark:bg-slate-900" data-testid="structure-manager">
      <div className="flex items-center justify-between border-b border-slate-200 px-5 py-3 dark:border-slate-700">
        <div>
          <h3 className="font-semibold">{t("table_manager.title_structure_manager", { table: tableName })}</h3>
          <div className="text-xs text-slate-500">{dbName}</div>
        </div>
        <div className="flex items-center gap-2">
          <button
            type="button"
            data-testid="structure-add"
            disabled={busy}
            onClick={addColumn}
            className="flex items-center gap-1 rounded-lg bg-indigo-600 px-3 py-1.5 text-sm font-semibold text-white disabled:opacity-50"
          >
            <Plus size={14} />
            {t("table_manager.btn_add_column")}
          </button>
          <button type="button" aria-label="close" data-testid="structure-close" onClick={onClose} className="rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-800">
            <X size={20} />
          </button>
        </div>
      </div>
      <div className="min-h-0 flex-1 overflow-auto p-4">
        {loading ? (
          <BusyText text={t("table_manager.loading_tables")} />
        ) : (
          <table className="min-w-full text-left text-xs" data-testid="structure-table">
            <thead className="bg-slate-100 dark:bg-slate-800">
              <tr>
                {(["col_field", "col_type", "col_null", "col_key", "col_default", "col_extra", "col_actions"] as const).map((k) => (
                  <th key={k} className="px-2 py-2 font-semibold">
                    {t(`table_manager.${k}`)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {rows.map((r, i) => (
                <tr key={i} data-column={r.originalField ?? `new:${i}`} className="border-t border-slate-100 dark:border-slate-800">
                  <td className="px-2 py-1">
                    <input data-field="field" className={CELL_INPUT} value={r.field} onChange={(e) => edit(i, { field: e.target.value })} />
                  </td>
                  <td className="px-2 py-1">
                    <input data-field="type" className={CELL_INPUT} value={r.type_name} onChange={(e) => edit(i, { type_name: e.target.value })} />
                  </td>
                  <td className="px-2 py-1">
                    <select data-field="null" className={`${CELL_INPUT} min-w-[7.5rem]`} value={r.null === "YES" ? "YES" : "NO"} onChange={(e) => edit(i, { null: e.target.value })}>
                      <option value="YES">{F.nullOption}</option>
                      <option value="NO">{F.notNullOption}</option>
                    </select>
                  </td>
                  <td className="px-2 py-1">
                    {r.key ? (
                      <span className={`rounded px-1.5 py-0.5 font-semibold ${r.key === "PRI" ? "bg-amber-100 text-amber-700" : "bg-blue-100 text-blue-700"}`}>{r.key}</span>
                    ) : (
                      <span className="text-slate-400">{F.none}</span>
                    )}
                  </td>
                  <td className="px-2 py-1">
                    <input
                      data-field="default"
                      className={CELL_INPUT}
                      placeholder={F.defaultPlaceholder}
                      value={r.default ?? ""}
                      onChange={(e) => edit(i, { default: e.target.value === "" ? null : e.target.value })}
                    />
                  </td>
                  <td className="px-2 py-1">
                    <input data-field="extra" className={CELL_INPUT} placeholder={F.extraPlaceholder} value={r.extra} onChange={(e) => edit(i, { extra: e.target.value })} />
                  </td>
                  <td className="px-2 py-1">
                    <div className="flex gap-1">
                      <button
                        type="button"
                        data-action="save-column"
                        title={t("table_manager.btn_save_structure")}
                        disabled={busy}
                        onClick={() => void runAlter(saveColumnSql(tableName, r))}
                        className="rounded p-1 text-green-600 hover:bg-green-50 disabled:opacity-40"
                      >
                        <Save size={15} />
                      </button>
                      <button
                        type="button"
                        data-action="drop-column"
                        title={t("table_manager.btn_drop_column")}
                        disabled={busy}
                        onClick={() => void drop(i)}
                        className="rounded p-1 text-red-600 hover:bg-red-50 disabled:opacity-40"
                      >
                        <Trash2 size={15} />
                      </button>
                    </div>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
    </div>
  );
}
