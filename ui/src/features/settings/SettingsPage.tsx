// The Settings screen: its heading and three tabs (settings, about, release
// notes). The tabs' own state lives here, so it outlasts a switch of tab.
import { Settings } from "lucide-react";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useFrame } from "../../frame/context";
import { realSleep } from "../../frame/store/cell";
import AboutTab from "./AboutTab";
import ReleaseNotesTab, { useReleaseNotes } from "./ReleaseNotesTab";
import SettingsTab, { useMysqlEditor } from "./SettingsTab";

type Tab = "settings" | "about" | "release_notes";

interface Options {
  sleep?: (ms: number) => Promise<void>;
  fetch?: typeof fetch;
}

export default function SettingsPage({ options = {} }: { options?: Options }) {
  const { t } = useTranslation();
  const [state] = useFrame();
  const [tab, setTab] = useState<Tab>("settings");
  const sleep = options.sleep ?? realSleep;
  const fetchRef = useRef<typeof fetch>(options.fetch ?? ((...a: Parameters<typeof fetch>) => fetch(...a)));
  const { i18n } = useTranslation();
  const editor = useMysqlEditor(tab === "settings", sleep);
  const releaseNotes = useReleaseNotes(tab === "release_notes", state.platformKey, i18n.language, fetchRef.current);

  const tabButton = (id: Tab, label: string) => (
    <button
      type="button"
      data-tab={id}
      onClick={() => setTab(id)}
      className={`border-b-2 px-4 py-2 text-sm font-medium ${
        tab === id ? "border-indigo-600 text-indigo-600 dark:text-indigo-400" : "border-transparent text-slate-500"
      }`}
    >
      {label}
    </button>
  );

  return (
    <div className="space-y-6" data-testid="settings-page">
      <div className="flex items-center gap-4">
        <div className="flex h-14 w-14 items-center justify-center rounded-2xl bg-gradient-to-br from-indigo-500 to-purple-600 text-white shadow">
          <Settings size={28} />
        </div>
        <div>
          <h2 className="text-2xl font-bold">{t("settings.title")}</h2>
          <div className="text-sm text-slate-500 dark:text-slate-400">{t("about.version", { version: state.appVersion })}</div>
        </div>
      </div>
      <div className="flex gap-2 border-b border-slate-200 dark:border-slate-700">
        {tabButton("settings", t("settings.tab_settings"))}
        {tabButton("about", t("settings.tab_about"))}
        {tabButton("release_notes", t("settings.tab_release_notes"))}
      </div>
      {tab === "settings" && <SettingsTab editor={editor} />}
      {tab === "about" && <AboutTab />}
      {tab === "release_notes" && (
        <ReleaseNotesTab appVersion={state.appVersion} notes={releaseNotes} />
      )}
    </div>
  );
}
