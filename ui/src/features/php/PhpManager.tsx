// The PHP manager: the selected PHP version's versions list, php.ini editor
// and settings. Its state starts afresh each time the screen is shown, and
// holds every tab's state, so switching tabs loses neither a download under
// way nor the values last read.
import { Check, Code, FileCode, Layers, SlidersHorizontal } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useFrame } from "../../frame/context";
import { useFlash } from "../../components/useFlash";
import { ScreenHeading } from "../../components/ScreenHeading";
import ConfigEditor from "../config/ConfigEditor";
import { useConfigFile } from "../config/useConfigFile";
import type { PlatformWord } from "./platform";
import SettingsTab from "./SettingsTab";
import { usePhpSettings } from "./usePhpSettings";
import { usePhpVersions } from "./usePhpVersions";
import VersionsTab from "./VersionsTab";

type Tab = "version" | "config" | "settings";

/** The php.ini label of the editor's bar. */
export function phpIniLabel(word: PlatformWord, version: string): string {
  return `/php-${word}/${version}/etc/php.ini`;
}

export default function PhpManager({ fetchFn }: { fetchFn?: typeof fetch }) {
  const { t } = useTranslation();
  const [state] = useFrame();
  const [tab, setTab] = useState<Tab>("version");
  const [word, setWord] = useState<PlatformWord>("mac");
  const message = useFlash();
  const version = state.selectedPhpVersion;
  const versions = usePhpVersions(setWord, fetchFn ?? ((...a) => fetch(...a)));
  const settings = usePhpSettings(version, tab === "settings");
  const running = !!state.services.find((s) => s.id === "apache")?.isRunning;
  const file = useConfigFile(
    "php_ini",
    version,
    tab === "config",
    { errorRead: t("php.error_read_file"), saveSuccess: t("php.save_success"), errorSave: t("php.error_save") },
    message,
  );

  const tabButton = (id: Tab, icon: React.ReactNode, label: string) => (
    <button
      type="button"
      data-tab={id}
      onClick={() => setTab(id)}
      className={`flex items-center gap-2 rounded-lg px-4 py-2 text-sm font-medium ${
        tab === id
          ? "bg-indigo-600 text-white shadow"
          : "text-slate-600 hover:bg-slate-200 dark:text-slate-300 dark:hover:bg-slate-700"
      }`}
    >
      {icon}
      {label}
    </button>
  );

  return (
    <div className="flex h-full flex-col gap-6" data-testid="php-manager">
      <div className="flex flex-wrap items-center justify-between gap-4">
        <ScreenHeading icon={<Code size={22} className="text-indigo-500" />} title={t("php.title")} lineTestId="php-apache-state">
          {t("php.status")}{" "}
          <span className={running ? "font-semibold text-green-600" : "font-semibold text-red-500"}>
            {running ? t("php.running") : t("php.stopped")}
          </span>
        </ScreenHeading>
        <div className="flex gap-1 rounded-xl bg-slate-200/70 p-1 dark:bg-slate-800">
          {tabButton("version", <Layers size={16} />, t("php.tab_version"))}
          {tabButton("config", <FileCode size={16} />, t("php.tab_config"))}
          {tabButton("settings", <SlidersHorizontal size={16} />, t("php.tab_settings"))}
        </div>
      </div>

      {tab === "version" && <VersionsTab versions={versions} />}
      {tab === "config" && (
        <div className="min-h-0 flex-1">
          <ConfigEditor
            file={file}
            label={phpIniLabel(word, version)}
            message={message.message}
            tone={message.tone}
            saveLabel={t("php.save_changes")}
            savingLabel={t("php.saving")}
            readOnlyNote={t("config.read_only")}
          />
        </div>
      )}
      {tab === "settings" && <SettingsTab version={version} state={settings} flash={message.flash} />}

      {tab === "settings" && message.message && (
        <div
          data-testid="php-toast"
          data-tone={message.tone}
          className={`fixed bottom-14 right-6 z-40 flex items-center gap-2 rounded-xl px-4 py-3 text-sm font-medium shadow-xl ${
            message.tone === "error" ? "bg-white text-red-600" : "bg-blue-600 text-white"
          }`}
        >
          {message.tone === "ok" && <Check size={16} />}
          {message.message}
        </div>
      )}
    </div>
  );
}
