// The settings tab's extension list: a search over the names, and per
// extension its state and a switch.
import { Check, Puzzle, Search, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { FIELD_CLASS } from "../../components/fieldClass";
import { FIXED } from "../../i18n/fixed";
import type { PhpExtension } from "../../native/types";
import { Spinner } from "./Spinner";

/** The rows of the extension list: names holding the search text, any case, in list order. */
export function filterExtensions(list: PhpExtension[], search: string): PhpExtension[] {
  const needle = search.toLowerCase();
  return list.filter((e) => e.name.toLowerCase().includes(needle));
}

export default function ExtensionList({
  extensions,
  searchPaths,
  loading,
  search,
  setSearch,
  toggle,
}: {
  extensions: PhpExtension[];
  searchPaths: string[];
  loading: boolean;
  search: string;
  setSearch: (text: string) => void;
  toggle: (ext: PhpExtension) => void;
}) {
  const { t } = useTranslation();
  const rows = filterExtensions(extensions, search);
  return (
    <>
      <div className="mb-4 flex flex-wrap items-center justify-between gap-3">
        <h3 className="flex items-center gap-2 font-semibold">
          <Puzzle size={18} className="text-indigo-500" />
          {t("php.settings_extensions")}
        </h3>
        <label className="relative">
          <Search size={14} className="pointer-events-none absolute left-2.5 top-1/2 -translate-y-1/2 text-slate-400" />
          <input
            data-testid="extension-search"
            className={`${FIELD_CLASS} w-56 py-1.5 pl-8`}
            value={search}
            placeholder={t("php.ext_search_placeholder")}
            onChange={(e) => setSearch(e.target.value)}
          />
        </label>
      </div>
      <div className="max-h-[500px] overflow-y-auto rounded-xl border border-slate-200 dark:border-slate-700" data-testid="extensions">
        {loading ? (
          <Spinner />
        ) : extensions.length === 0 ? (
          <div className="space-y-3 p-4 text-sm">
            <p className="italic text-slate-500">{FIXED.php.noExtensions}</p>
            <div className="rounded-lg bg-slate-50 p-3 dark:bg-slate-900" data-testid="searched-paths">
              <div className="mb-1 text-xs font-semibold">{FIXED.php.searched}</div>
              {searchPaths.map((p) => (
                <div key={p} className="truncate font-mono text-xs text-slate-500" title={p}>
                  {FIXED.php.bullet + p}
                </div>
              ))}
            </div>
          </div>
        ) : (
          rows.map((ext) => (
            <div
              key={ext.name}
              data-extension={ext.name}
              data-enabled={String(ext.enabled)}
              className="flex items-center gap-3 border-b border-slate-100 px-4 py-2 last:border-0 dark:border-slate-700"
            >
              {ext.enabled ? <Check size={16} className="text-green-500" /> : <X size={16} className="text-slate-400" />}
              <span className="flex-1 font-mono text-sm">{ext.name}</span>
              <button
                type="button"
                data-action="toggle-extension"
                onClick={() => toggle(ext)}
                className={`rounded-md px-3 py-1 text-xs font-semibold ${
                  ext.enabled
                    ? "bg-red-50 text-red-600 hover:bg-red-100 dark:bg-red-900/30 dark:text-red-300"
                    : "bg-green-50 text-green-600 hover:bg-green-100 dark:bg-green-900/30 dark:text-green-300"
                }`}
              >
                {ext.enabled ? t("php.ext_disable") : t("php.ext_enable")}
              </button>
            </div>
          ))
        )}
      </div>
    </>
  );
}
