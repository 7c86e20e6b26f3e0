// The read-only result grid of the database screens and tables windows, and
// its cells, rows and header.
import { AlertTriangle } from "lucide-react";
import { useTranslation } from "react-i18next";
import { FIXED } from "../../i18n/fixed";
import type { Cell, Grid } from "../../native/answers";

/**
 * A read-only result grid; `emptyWord` shows empty cells as that word (psql's
 * NULL), `maxHeight` is the Tailwind class that bounds its scrolling box.
 */
export function ResultGrid({
  grid,
  emptyWord,
  testId,
  maxHeight = "max-h-80",
}: {
  grid: Grid;
  emptyWord?: string;
  testId: string;
  maxHeight?: string;
}) {
  return (
    <div className={`${maxHeight} overflow-auto rounded-lg border border-slate-200 dark:border-slate-700`} data-testid={testId}>
      <table className="min-w-full text-left font-mono text-xs">
        <GridHead columns={grid.columns} />
        <tbody>
          {grid.rows.map((row, r) => (
            <RaggedAwareRow key={r} ragged={grid.ragged[r]}>
              {row.map((cell, i) => (
                <td key={i} className="max-w-xs truncate whitespace-nowrap px-3 py-1.5" title={cell ?? undefined}>
                  <CellText cell={cell} emptyWord={emptyWord} />
                </td>
              ))}
            </RaggedAwareRow>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function CellText({ cell, emptyWord }: { cell: Cell; emptyWord?: string }) {
  if (cell === null) return <span className="italic text-slate-400" data-null="true">{FIXED.tables.nullMarker}</span>;
  if (cell === "" && emptyWord) return <span className="italic text-slate-400">{emptyWord}</span>;
  return <>{cell}</>;
}

/** A grid row; one that does not match the columns is marked and explained. */
export function RaggedAwareRow({ ragged, children, ...rest }: { ragged: boolean; children: React.ReactNode } & React.HTMLAttributes<HTMLTableRowElement>) {
  const { t } = useTranslation();
  return (
    <tr
      {...rest}
      data-ragged={ragged ? "true" : undefined}
      title={ragged ? t("table_viewer.ragged_row") : rest.title}
      className={`border-t border-slate-100 dark:border-slate-800 ${ragged ? "bg-amber-50 dark:bg-amber-900/20" : ""} ${rest.className ?? ""}`}
    >
      {children}
      {ragged && (
        <td className="px-2">
          <AlertTriangle size={13} className="text-amber-500" />
        </td>
      )}
    </tr>
  );
}

/** The header row of a result grid. */
export function GridHead({ columns }: { columns: string[] }) {
  return (
    <thead className="sticky top-0 bg-slate-100 dark:bg-slate-800">
      <tr>
        {columns.map((c, i) => (
          <th key={i} className="whitespace-nowrap px-3 py-2 font-semibold">
            {c}
          </th>
        ))}
      </tr>
    </thead>
  );
}
