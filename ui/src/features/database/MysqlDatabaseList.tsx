// The MySQL page's table of databases: a check box, the name (opening its
// tables window), counts and size, and the row's actions.
import { Download, FileCode, Pencil, Trash2, Upload } from "lucide-react";
import { useTranslation } from "react-i18next";
import { FIXED } from "../../i18n/fixed";
import type { DatabaseInfo } from "../../native/types";

const F = FIXED.database;
const rowButton = "rounded-md px-2 py-1 text-xs font-semibold disabled:opacity-50";

/** What a row's buttons do. */
export interface RowActions {
  openTables: (name: string) => void;
  copyEnv: (name: string) => void;
  backup: (name: string) => Promise<void>;
  restore: (name: string) => Promise<void>;
  deleteOne: (name: string) => Promise<void>;
}

export default function MysqlDatabaseList({
  visible,
  selected,
  allVisibleSelected,
  busy,
  deleting,
  toggleOne,
  toggleVisible,
  actions,
  onRename,
}: {
  visible: DatabaseInfo[];
  selected: string[];
  allVisibleSelected: boolean;
  busy: boolean;
  deleting: boolean;
  toggleOne: (name: string) => void;
  toggleVisible: () => void;
  actions: RowActions;
  onRename: (name: string) => void;
}) {
  const { t } = useTranslation();
  return (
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
                <button type="button" data-action="open-tables" className="font-semibold text-indigo-600 hover:underline dark:text-indigo-300" onClick={() => actions.openTables(d.name)}>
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
                  <button type="button" data-action="env" title={t("database.btn_copy_env")} className={`${rowButton} bg-slate-100 dark:bg-slate-700`} onClick={() => actions.copyEnv(d.name)}>
                    <FileCode size={13} className="mr-1 inline" />
                    {F.env}
                  </button>
                  <button type="button" data-action="export" title={t("database.btn_backup")} disabled={busy} className={`${rowButton} bg-green-100 text-green-700 dark:bg-green-900/40 dark:text-green-300`} onClick={() => void actions.backup(d.name)}>
                    <Download size={13} className="mr-1 inline" />
                    {F.export}
                  </button>
                  <button type="button" data-action="import" title={t("database.btn_import")} disabled={busy} className={`${rowButton} bg-blue-100 text-blue-700 dark:bg-blue-900/40 dark:text-blue-300`} onClick={() => void actions.restore(d.name)}>
                    <Upload size={13} className="mr-1 inline" />
                    {F.import}
                  </button>
                  <button type="button" data-action="rename" title={F.renameTitle} disabled={busy || deleting} className={`${rowButton} bg-amber-100 text-amber-700 dark:bg-amber-900/40 dark:text-amber-300`} onClick={() => onRename(d.name)}>
                    <Pencil size={13} className="mr-1 inline" />
                    {F.rename}
                  </button>
                  <button type="button" data-action="delete" disabled={busy || deleting} className={`${rowButton} bg-red-100 text-red-700 dark:bg-red-900/40 dark:text-red-300`} onClick={() => void actions.deleteOne(d.name)}>
                    <Trash2 size={13} className="mr-1 inline" />
                    {F.delete}
                  </button>
                </div>
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>  );
}
