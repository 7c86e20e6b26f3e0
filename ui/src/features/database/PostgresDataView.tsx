// One page of a PostgreSQL table's rows, 50 at a time.
import { ChevronLeft, ChevronRight, RefreshCw } from "lucide-react";
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { reportError } from "../../frame/reportError";
import { FIXED } from "../../i18n/fixed";
import { getPostgresqlTableData } from "../../native/commands/db_browser";
import { parseGrid, type Grid } from "../../native/answers";
import { BusyText } from "./ProgressCard";
import { ResultGrid } from "./ResultGrid";
import { useLoad } from "./useLoad";

const F = FIXED.postgres;
export const PG_PAGE_SIZE = 50;

/** Which table a view shows. */
export interface PostgresViewProps {
  dbName: string;
  tableName: string;
  postgresVersion: string;
}

export default function PostgresDataView({ dbName, tableName, postgresVersion }: PostgresViewProps) {
  const { t } = useTranslation();
  const [page, setPage] = useState(0);
  const fetch = useCallback(async () => {
    const text = await getPostgresqlTableData({
      version: postgresVersion,
      dbName,
      tableName,
      limit: PG_PAGE_SIZE,
      offset: page * PG_PAGE_SIZE,
    });
    return parseGrid(String(text), false);
  }, [postgresVersion, dbName, tableName, page]);
  const { value: grid, loading, load } = useLoad<Grid | null>(fetch, null, reportError);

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
