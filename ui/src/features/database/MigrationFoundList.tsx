// The databases found in a foreign data folder, each with its kind, file
// count and size, to be chosen for the copy.
import { useTranslation } from "react-i18next";
import { FIXED } from "../../i18n/fixed";
import type { ExternalDatabase } from "../../native/types";

export default function MigrationFoundList({
  found,
  selected,
  allSelected,
  toggle,
  setSelected,
}: {
  found: ExternalDatabase[];
  selected: string[];
  allSelected: boolean;
  toggle: (name: string) => void;
  setSelected: (names: string[]) => void;
}) {
  const { t } = useTranslation();
  return (
    <div data-testid="migration-list">
      <div className="mb-2 flex items-center justify-between text-sm">
        <span className="font-semibold">{t("mysql_migration.found_dbs", { count: found.length })}</span>
        <button
          type="button"
          data-testid="migration-select-all"
          className="text-indigo-600 hover:underline"
          onClick={() => setSelected(allSelected ? [] : found.map((d) => d.name))}
        >
          {allSelected ? t("database.btn_cancel") : t("mysql_migration.select_all")}
        </button>
      </div>
      <div className="max-h-56 space-y-1 overflow-y-auto">
        {found.map((d) => {
          const on = selected.includes(d.name);
          return (
            <label
              key={d.name}
              data-found={d.name}
              className={`flex cursor-pointer items-center gap-3 rounded-lg border px-3 py-2 text-sm ${
                on ? "border-indigo-300 bg-indigo-50 dark:border-indigo-700 dark:bg-indigo-900/30" : "border-slate-200 dark:border-slate-700"
              }`}
            >
              <input type="checkbox" checked={on} onChange={() => toggle(d.name)} />
              <span className="font-medium">{d.name}</span>
              <span
                className={`rounded px-1.5 py-0.5 text-xs font-semibold ${
                  d.db_type === "Standalone" ? "bg-green-100 text-green-700" : "bg-red-100 text-red-700"
                }`}
              >
                {d.db_type}
              </span>
              <span className="text-xs text-slate-500">
                {d.file_count} {t("mysql_migration.files_count")}
              </span>
              <span className="ml-auto text-xs text-slate-500">
                {d.size_mb}
                {FIXED.database.mbSuffix}
              </span>
            </label>
          );
        })}
      </div>
    </div>
  );
}
