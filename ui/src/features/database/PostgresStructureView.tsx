// The columns of one PostgreSQL table.
import { RefreshCw } from "lucide-react";
import { useCallback } from "react";
import { reportError } from "../../frame/reportError";
import { FIXED } from "../../i18n/fixed";
import { getPostgresqlTableStructure } from "../../native/commands/db_browser";
import type { ColumnInfo } from "../../native/types";
import type { PostgresViewProps } from "./PostgresDataView";
import { BusyText } from "./ProgressCard";
import { GridHead } from "./ResultGrid";
import { useLoad } from "./useLoad";

const F = FIXED.postgres;

export default function PostgresStructureView({ dbName, tableName, postgresVersion }: PostgresViewProps) {
  const fetch = useCallback(
    () => getPostgresqlTableStructure({ version: postgresVersion, dbName, tableName }),
    [postgresVersion, dbName, tableName],
  );
  const { value: columns, loading, load } = useLoad<ColumnInfo[]>(fetch, [], reportError);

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
