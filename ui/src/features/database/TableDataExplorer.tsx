// The rows of one MySQL table, 50 a page, with cell editing keyed by the
// table's primary key.
import { ChevronLeft, ChevronRight, Loader2, Lock, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { BusyText } from "./ProgressCard";
import { CellText, GridHead, RaggedAwareRow } from "./ResultGrid";
import { PAGE_SIZE, useTablePage } from "./useTablePage";

export interface TableViewProps {
  version: string;
  dbName: string;
  tableName: string;
  onClose: () => void;
}

/**
 * Page footer figures: first and last row shown, the number of pages (at
 * least 1), and whether a next page may exist. With the total unknown (its
 * count failed) the pages are unknown too, and a full page may have a next.
 */
export function pageFigures(page: number, total: number | null, rowsOnPage: number) {
  const first = rowsOnPage === 0 ? 0 : (page - 1) * PAGE_SIZE + 1;
  if (total === null) {
    const last = Math.min(page * PAGE_SIZE, (page - 1) * PAGE_SIZE + rowsOnPage);
    return { first, last, pages: null, hasNext: rowsOnPage >= PAGE_SIZE };
  }
  const pages = Math.max(1, Math.ceil(total / PAGE_SIZE));
  return { first, last: Math.min(page * PAGE_SIZE, total), pages, hasNext: page < pages && total > 0 };
}

export default function TableDataExplorer({ version, dbName, tableName, onClose }: TableViewProps) {
  const { t, i18n } = useTranslation();
  const { columns, rows, ragged, total, page, setPage, key, hasKey, pageIntact, canEdit, loading, editing, setEditing, editText, setEditText, saving, startEdit, save } =
    useTablePage(version, dbName, tableName);

  const fmt = (n: number | null) => (n === null ? "?" : n.toLocaleString(i18n.language));
  const { first, last, pages, hasNext } = pageFigures(page, total, rows.length);
  const hint =
    key === null || loading
      ? ""
      : !hasKey
        ? t("table_viewer.no_primary_key")
        : total === null
          ? t("table_viewer.no_count")
          : !pageIntact
            ? t("table_viewer.ragged_rows")
            : "";

  return (
    <div className="fixed inset-0 z-50 flex flex-col bg-white dark:bg-slate-900" data-testid="data-explorer" data-editable={String(canEdit)}>
      <div className="flex items-center justify-between border-b border-slate-200 px-5 py-3 dark:border-slate-700">
        <div>
          <h3 className="font-semibold">{t("table_viewer.title_explorer", { table: tableName })}</h3>
          <div className="text-xs text-slate-500">
            {dbName} · <span data-testid="explorer-total">{fmt(total)}</span> {t("table_viewer.rows_found")}
          </div>
        </div>
        <button type="button" aria-label="close" data-testid="explorer-close" onClick={onClose} className="rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-800">
          <X size={20} />
        </button>
      </div>
      {hint && (
        <div className="flex items-center gap-2 border-b border-amber-200 bg-amber-50 px-5 py-2 text-xs text-amber-800 dark:border-amber-800 dark:bg-amber-900/30 dark:text-amber-300" data-testid="explorer-readonly">
          <Lock size={13} />
          {hint}
        </div>
      )}
      <div className="min-h-0 flex-1 overflow-auto">
        {loading ? (
          <BusyText text={t("table_viewer.scanning_records")} />
        ) : (
          <table className="min-w-full text-left font-mono text-xs" data-testid="explorer-grid">
            <GridHead columns={columns} />
            <tbody>
              {rows.length === 0 ? (
                <tr>
                  <td colSpan={Math.max(1, columns.length)} className="px-3 py-8 text-center text-slate-500">
                    {t("table_viewer.no_data")}
                  </td>
                </tr>
              ) : (
                rows.map((row, r) => (
                  <RaggedAwareRow key={r} ragged={ragged[r]} data-row={r}>
                    {row.map((cell, c) => (
                      <td key={c} className="max-w-xs truncate whitespace-nowrap px-3 py-1.5" data-col={c} onDoubleClick={() => startEdit(r, c)}>
                        {editing?.row === r && editing.col === c ? (
                          <span className="flex items-center gap-1">
                            <input
                              autoFocus
                              data-testid="cell-input"
                              disabled={saving}
                              className="w-full min-w-24 rounded border border-indigo-400 bg-white px-1 py-0.5 dark:bg-slate-800"
                              value={editText}
                              onChange={(e) => setEditText(e.target.value)}
                              onBlur={() => void save()}
                              onKeyDown={(e) => {
                                if (e.key === "Enter") void save();
                                if (e.key === "Escape") setEditing(null);
                              }}
                            />
                            {saving && <Loader2 size={12} className="animate-spin" />}
                          </span>
                        ) : (
                          <CellText cell={cell} />
                        )}
                      </td>
                    ))}
                  </RaggedAwareRow>
                ))
              )}
            </tbody>
          </table>
        )}
      </div>
      <div className="flex items-center justify-between border-t border-slate-200 px-5 py-2 text-xs dark:border-slate-700">
        <span data-testid="explorer-range">
          {t("table_viewer.pagination_showing")} {first} {t("table_viewer.pagination_to")} {last} {t("table_viewer.pagination_of")} {fmt(total)}{" "}
          {t("table_viewer.pagination_entries")}
        </span>
        <div className="flex items-center gap-2">
          <button type="button" data-testid="explorer-prev" disabled={page <= 1} onClick={() => setPage((p) => Math.max(1, p - 1))} className="rounded border px-2 py-1 disabled:opacity-40">
            <ChevronLeft size={14} />
          </button>
          <span data-testid="explorer-page">{t("table_viewer.pagination_page", { page, total: pages ?? "?" })}</span>
          <button type="button" data-testid="explorer-next" disabled={!hasNext} onClick={() => setPage((p) => p + 1)} className="rounded border px-2 py-1 disabled:opacity-40">
            <ChevronRight size={14} />
          </button>
        </div>
      </div>
    </div>
  );
}
