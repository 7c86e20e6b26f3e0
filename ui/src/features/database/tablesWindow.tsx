// What the two tables windows share: the table list's load, the header and
// the list's loading, error and empty states.
import { Database, RefreshCw } from "lucide-react";
import { useCallback, useState, type ReactNode } from "react";
import type { TFunction } from "i18next";
import { FIXED } from "../../i18n/fixed";
import { errorText } from "../../native/bridge";
import { BusyText } from "./ProgressCard";
import { useLoad } from "./useLoad";

/** A tables window's properties, read from its address by the screen table. */
export interface TablesWindowProps {
  db: string;
  version: string;
}

/** Loads a window's tables at start, whenever `fetch` changes and on `load()`. */
export function useTableList<T>(fetch: () => Promise<T[]>) {
  const [error, setError] = useState("");
  const read = useCallback(async () => {
    const tables = await fetch();
    setError("");
    return tables;
  }, [fetch]);
  const failed = useCallback((err: unknown) => setError(errorText(err)), []);
  const { value: tables, loading, load } = useLoad<T[]>(read, [], failed);
  return { tables, loading, error, load };
}

export function WindowHeader({
  title,
  dbName,
  loading,
  onRefresh,
  refreshTestId,
  children,
}: {
  title: string;
  dbName: string;
  loading: boolean;
  onRefresh: () => void;
  refreshTestId: string;
  children?: ReactNode;
}) {
  return (
    <header className="flex items-center justify-between">
      <div className="flex items-center gap-3">
        <Database className="text-indigo-500" />
        <div>
          <h1 className="text-lg font-bold">{title}</h1>
          <div className="text-sm text-slate-500">
            {FIXED.tables.databaseLabel}
            <span className="font-semibold">{dbName}</span>
          </div>
        </div>
      </div>
      <div className="flex items-center gap-2">
        {children}
        <button type="button" data-testid={refreshTestId} onClick={onRefresh} className="rounded-lg p-2 hover:bg-slate-200 dark:hover:bg-slate-800">
          <RefreshCw size={18} className={loading ? "animate-spin" : ""} />
        </button>
      </div>
    </header>
  );
}

/** The list's place while it loads, failed or is empty; null when it has tables to show. */
export function tableListState(
  t: TFunction,
  { loading, error, empty, prefix }: { loading: boolean; error: string; empty: boolean; prefix: string },
): ReactNode | null {
  if (loading) return <BusyText text={t("table_manager.loading_tables")} />;
  if (error) {
    return (
      <div className="m-5 whitespace-pre-wrap rounded-lg border border-red-200 bg-red-50 p-4 text-sm text-red-700 dark:border-red-800 dark:bg-red-900/30 dark:text-red-300" data-testid={`${prefix}-error`}>
        {error}
      </div>
    );
  }
  if (empty) {
    return (
      <div className="p-10 text-center text-slate-500" data-testid={`${prefix}-empty`}>
        <div className="font-medium">{t("table_manager.no_tables")}</div>
        <div className="text-sm">{t("table_manager.hint_create_table")}</div>
      </div>
    );
  }
  return null;
}

export const PANEL_CLASS = "rounded-2xl border border-slate-200 bg-white dark:border-slate-700 dark:bg-slate-800";
