// The settings tab: six cards over php.ini's settings (each change saved at
// once, one key per call) and the extension list with its search.
import { Check, Cpu, Loader2, Puzzle, Search, X } from "lucide-react";
import { useEffect, useState, type Dispatch, type ReactNode, type SetStateAction } from "react";
import { useTranslation } from "react-i18next";
import Card from "../../components/Card";
import Switch from "../../components/Switch";
import { reportError } from "../../frame/reportError";
import { FIXED } from "../../i18n/fixed";
import { getPhpExtensions, getPhpSettings, savePhpSettings, togglePhpExtension } from "../../native/commands/php";
import type { PhpExtension, TextMap } from "../../native/types";
import { FIELD_CLASS } from "../../components/fieldClass";

const SAVED_MS = 3000;

/** The rows of the extension list: names holding the search text, any case, in list order. */
export function filterExtensions(list: PhpExtension[], search: string): PhpExtension[] {
  const needle = search.toLowerCase();
  return list.filter((e) => e.name.toLowerCase().includes(needle));
}

/** The slider's place for a max_execution_time value: its whole number, 30 when empty. */
export function executionSeconds(value: string | undefined): number {
  const n = parseInt(value ?? "", 10);
  return Number.isNaN(n) ? 30 : n;
}

function SettingCard({ title, children, extra }: { title: ReactNode; children: ReactNode; extra?: ReactNode }) {
  return (
    <div className="rounded-xl border border-slate-200 p-4 dark:border-slate-700">
      <div className="mb-3 flex items-center justify-between gap-2">
        <h4 className="text-sm font-semibold">{title}</h4>
        {extra}
      </div>
      {children}
    </div>
  );
}

/** The settings tab's state; it lives in the PHP manager, so a failed reload keeps the last values. */
export interface PhpSettingsState {
  settings: TextMap;
  setSettings: Dispatch<SetStateAction<TextMap>>;
  settingsLoading: boolean;
  extensions: PhpExtension[];
  setExtensions: Dispatch<SetStateAction<PhpExtension[]>>;
  searchPaths: string[];
  actualDir: string | null;
  extensionsLoading: boolean;
  search: string;
  setSearch: (text: string) => void;
}

/**
 * Loads settings and extensions whenever the tab becomes active and whenever
 * the version changes while it is; a rejection leaves the old values.
 */
export function usePhpSettings(version: string, active: boolean): PhpSettingsState {
  const [settings, setSettings] = useState<TextMap>({});
  const [settingsLoading, setSettingsLoading] = useState(false);
  const [extensions, setExtensions] = useState<PhpExtension[]>([]);
  const [searchPaths, setSearchPaths] = useState<string[]>([]);
  const [actualDir, setActualDir] = useState<string | null>(null);
  const [extensionsLoading, setExtensionsLoading] = useState(false);
  const [search, setSearch] = useState("");

  useEffect(() => {
    if (!active || !version) return;
    let live = true;
    setSettingsLoading(true);
    setExtensionsLoading(true);
    getPhpSettings({ version })
      .then((map) => live && setSettings(map), reportError)
      .finally(() => live && setSettingsLoading(false));
    getPhpExtensions({ version })
      .then(
        (list) => {
          if (!live) return;
          setExtensions(list.extensions ?? []);
          setSearchPaths(list.search_paths ?? []);
          setActualDir(list.actual_dir ?? null);
        },
        reportError,
      )
      .finally(() => live && setExtensionsLoading(false));
    return () => {
      live = false;
      setSettingsLoading(false);
      setExtensionsLoading(false);
    };
  }, [active, version]);

  return {
    settings,
    setSettings,
    settingsLoading,
    extensions,
    setExtensions,
    searchPaths,
    actualDir,
    extensionsLoading,
    search,
    setSearch,
  };
}

export default function SettingsTab({
  version,
  state,
  flash,
}: {
  version: string;
  state: PhpSettingsState;
  flash: (text: string, ms: number) => void;
}) {
  const { t } = useTranslation();
  const {
    settings,
    setSettings,
    settingsLoading,
    extensions,
    setExtensions,
    searchPaths,
    actualDir,
    extensionsLoading,
    search,
    setSearch,
  } = state;

  const save = (key: string, value: string) => {
    setSettings((s) => ({ ...s, [key]: value }));
    savePhpSettings({ version, settings: { [key]: value } }).then(
      () => flash(t("php.save_success"), SAVED_MS),
      (err) => reportError(FIXED.php.settingSaveFailed, err),
    );
  };

  const toggle = (ext: PhpExtension) => {
    const enabled = !ext.enabled;
    setExtensions((list) => list.map((e) => (e.name === ext.name ? { ...e, enabled } : e)));
    togglePhpExtension({ version, extensionName: ext.name, enabled }).then(
      () => flash(t("php.save_success"), SAVED_MS),
      (err) => reportError(FIXED.php.extensionToggleFailed, err),
    );
  };

  const display = settings.display_errors ?? "";
  const timezone = settings["date.timezone"] ?? "";
  const extensionDir = settings.extension_dir ?? "";
  const rows = filterExtensions(extensions, search);

  return (
    <div className="grid grid-cols-1 gap-6 min-[1200px]:grid-cols-2" data-testid="php-settings">
      <Card>
        <h3 className="mb-4 flex items-center gap-2 font-semibold">
          <Cpu size={18} className="text-indigo-500" />
          {t("php.settings_general")}
        </h3>
        {settingsLoading ? (
          <div className="flex justify-center p-8 text-indigo-500" data-testid="settings-loading">
            <Loader2 className="animate-spin" size={28} />
          </div>
        ) : (
          <div className="space-y-4">
            <SettingCard title={t("php.settings_display_errors")}>
              <div className="flex items-center justify-between gap-3">
                <code className="text-xs text-slate-500 dark:text-slate-400">{`display_errors = ${display || "Off"}`}</code>
                <Switch
                  label={false}
                  testId="setting-display_errors"
                  on={display === "On"}
                  onToggle={() => save("display_errors", display === "On" ? "Off" : "On")}
                />
              </div>
            </SettingCard>
            <SettingCard title={t("php.settings_memory_limit")}>
              <div className="flex flex-wrap gap-2" data-testid="setting-memory_limit">
                {FIXED.php.memoryLimits.map((v) => (
                  <button
                    key={v}
                    type="button"
                    data-value={v}
                    aria-pressed={settings.memory_limit === v}
                    onClick={() => save("memory_limit", v)}
                    className={`rounded-lg px-3 py-1.5 text-xs font-semibold ${
                      settings.memory_limit === v
                        ? "bg-indigo-600 text-white shadow"
                        : "bg-slate-100 text-slate-700 hover:bg-slate-200 dark:bg-slate-700 dark:text-slate-200"
                    }`}
                  >
                    {v === "-1" ? FIXED.php.unlimited : v}
                  </button>
                ))}
              </div>
            </SettingCard>
            <div className="grid grid-cols-2 gap-4">
              {(["upload_max_filesize", "post_max_size"] as const).map((key) => (
                <SettingCard key={key} title={t(`php.settings_${key}`)}>
                  <input
                    data-testid={`setting-${key}`}
                    className={`${FIELD_CLASS} font-mono`}
                    value={settings[key] ?? ""}
                    onChange={(e) => save(key, e.target.value)}
                  />
                </SettingCard>
              ))}
            </div>
            <SettingCard
              title={t("php.settings_max_execution_time")}
              extra={<span className="font-mono text-xs text-indigo-600 dark:text-indigo-300">{`${settings.max_execution_time ?? ""}s`}</span>}
            >
              <input
                type="range"
                min={30}
                max={3600}
                step={30}
                data-testid="setting-max_execution_time"
                value={executionSeconds(settings.max_execution_time)}
                onChange={(e) => save("max_execution_time", e.target.value)}
                className="w-full accent-indigo-600"
              />
            </SettingCard>
            <SettingCard title={t("php.settings_timezone")}>
              <select
                data-testid="setting-timezone"
                className={`select-field ${FIELD_CLASS}`}
                value={(FIXED.php.timezones as readonly string[]).includes(timezone) ? timezone : FIXED.php.timezones[0]}
                onChange={(e) => save("date.timezone", e.target.value)}
              >
                {FIXED.php.timezones.map((z) => (
                  <option key={z} value={z}>
                    {z}
                  </option>
                ))}
              </select>
            </SettingCard>
            <SettingCard
              title={FIXED.php.extensionDir}
              extra={
                actualDir !== null && actualDir !== extensionDir ? (
                  <button
                    type="button"
                    data-testid="fix-extension-dir"
                    onClick={() => save("extension_dir", actualDir)}
                    className="rounded bg-amber-100 px-2 py-0.5 text-[10px] font-bold text-amber-700 hover:bg-amber-200 dark:bg-amber-900/40 dark:text-amber-300"
                  >
                    {FIXED.php.fixRelative}
                  </button>
                ) : undefined
              }
            >
              <input
                data-testid="setting-extension_dir"
                className={`${FIELD_CLASS} font-mono`}
                value={extensionDir}
                placeholder={FIXED.php.extensionDirHint}
                onChange={(e) => save("extension_dir", e.target.value)}
              />
              <div className="mt-1 truncate text-xs text-slate-500 dark:text-slate-400" title={actualDir ?? undefined}>
                {FIXED.php.detected + (actualDir ?? FIXED.php.notFound)}
              </div>
            </SettingCard>
          </div>
        )}
      </Card>

      <Card>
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
          {extensionsLoading ? (
            <div className="flex justify-center p-8 text-indigo-500">
              <Loader2 className="animate-spin" size={28} />
            </div>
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
      </Card>
    </div>
  );
}
