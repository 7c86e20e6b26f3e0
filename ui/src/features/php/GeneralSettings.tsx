// The settings tab's six cards over php.ini's settings; each change is saved
// at once.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { FIELD_CLASS } from "../../components/fieldClass";
import Switch from "../../components/Switch";
import { FIXED } from "../../i18n/fixed";
import type { TextMap } from "../../native/types";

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

/** A card holding one setting's text field, saved on every change. */
function TextSetting({
  name,
  title,
  value,
  placeholder,
  extra,
  children,
  save,
}: {
  name: string;
  title: ReactNode;
  value: string;
  placeholder?: string;
  extra?: ReactNode;
  children?: ReactNode;
  save: (key: string, value: string) => void;
}) {
  return (
    <SettingCard title={title} extra={extra}>
      <input
        data-testid={`setting-${name}`}
        className={`${FIELD_CLASS} font-mono`}
        value={value}
        placeholder={placeholder}
        onChange={(e) => save(name, e.target.value)}
      />
      {children}
    </SettingCard>
  );
}

export default function GeneralSettings({
  settings,
  actualDir,
  save,
}: {
  settings: TextMap;
  actualDir: string | null;
  save: (key: string, value: string) => void;
}) {
  const { t } = useTranslation();
  const display = settings.display_errors ?? "";
  const timezone = settings["date.timezone"] ?? "";
  const extensionDir = settings.extension_dir ?? "";
  return (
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
          <TextSetting key={key} name={key} title={t(`php.settings_${key}`)} value={settings[key] ?? ""} save={save} />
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
      <TextSetting
        name="extension_dir"
        title={FIXED.php.extensionDir}
        value={extensionDir}
        placeholder={FIXED.php.extensionDirHint}
        save={save}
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
        <div className="mt-1 truncate text-xs text-slate-500 dark:text-slate-400" title={actualDir ?? undefined}>
          {FIXED.php.detected + (actualDir ?? FIXED.php.notFound)}
        </div>
      </TextSetting>
    </div>
  );
}
