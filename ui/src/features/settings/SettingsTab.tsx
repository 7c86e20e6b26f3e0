// The Settings tab: the my.ini editor with its save-and-restart, the
// language, and the switches for the system logs and remote control.
import { Database, Languages, Loader2, Save, Terminal, Wifi } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useFrame } from "../../frame/context";
import LanguagePicker from "../../frame/LanguagePicker";
import Button from "../../components/Button";
import Section from "../../components/Section";
import Switch from "../../components/Switch";
import { FIXED } from "../../i18n/fixed";
import { errorText } from "../../native/bridge";
import { getMysqlConfig, getMysqlVersions, saveMysqlConfig } from "../../native/commands/db_servers";

/** Port the Settings screen's restart starts MySQL on when the Dashboard has none. */
export const RESTART_PORT = 3306;

export interface MysqlEditor {
  versions: string[];
  selected: string;
  setSelected: (v: string) => void;
  text: string;
  setText: (v: string) => void;
  loaded: boolean;
  saving: boolean;
  saveAndRestart: () => Promise<void>;
}

/** The my.ini editor's state; it lives as long as the Settings screen. */
export function useMysqlEditor(active: boolean, sleep: (ms: number) => Promise<void>): MysqlEditor {
  const { t } = useTranslation();
  const [frame, store] = useFrame();
  // The restart keeps the port the user chose on the Dashboard.
  const mysqlPort = frame.services.find((s) => s.id === "mysql")?.port ?? RESTART_PORT;
  const [versions, setVersions] = useState<string[]>([]);
  const [selected, setSelected] = useState("");
  const [text, setText] = useState("");
  const [loaded, setLoaded] = useState(false);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);

  useEffect(() => {
    if (!active) return;
    let live = true;
    getMysqlVersions().then(
      (list) => {
        if (!live || !Array.isArray(list)) return;
        const names = list.map(String);
        setVersions(names);
        if (names.length > 0) setSelected((cur) => cur || names[0]);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [active]);

  useEffect(() => {
    if (!selected) return;
    let live = true;
    setLoaded(false);
    getMysqlConfig({ version: selected }).then(
      (content) => {
        if (!live) return;
        setText(String(content));
        setLoaded(true);
      },
      (err) => {
        if (live) setText(FIXED.settings.configReadError(errorText(err)));
      },
    );
    return () => {
      live = false;
    };
  }, [selected]);

  const saveAndRestart = async () => {
    if (!selected || savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    try {
      await saveMysqlConfig({ version: selected, content: text });
      await store.restartService("mysql", { version: selected, port: mysqlPort }, 1000, sleep);
      window.alert(t("settings.mysql_save_success"));
    } catch (err) {
      window.alert(FIXED.settings.error(errorText(err)));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  return { versions, selected, setSelected, text, setText, loaded, saving, saveAndRestart };
}

function MysqlConfigSection({ editor }: { editor: MysqlEditor }) {
  const { t } = useTranslation();
  const { versions, selected, setSelected, text, setText, loaded, saving, saveAndRestart } = editor;
  return (
    <Section icon={<Database size={20} />} title={t("settings.mysql_section")} desc={t("settings.mysql_desc")}>
      {versions.length === 0 ? (
        <div className="rounded-lg border-2 border-dashed border-slate-300 p-6 text-center text-sm text-slate-500 dark:border-slate-600">
          {FIXED.settings.noMysql}
        </div>
      ) : (
        <div className="space-y-3">
          <label className="flex items-center gap-3 text-sm">
            <span>{t("settings.mysql_version_label")}</span>
            <select
              data-testid="mysql-config-version"
              value={selected}
              onChange={(e) => setSelected(e.target.value)}
              className="select-field rounded-md border border-slate-300 bg-white py-1 pl-2 text-slate-800 dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100"
            >
              {versions.map((v) => (
                <option key={v} value={v}>
                  MySQL {v}
                </option>
              ))}
            </select>
          </label>
          <div className="relative">
            <textarea
              data-testid="mysql-config-text"
              value={text}
              onChange={(e) => setText(e.target.value)}
              spellCheck={false}
              placeholder={FIXED.settings.configPlaceholder}
              className="h-72 w-full rounded-lg border border-slate-300 bg-slate-50 p-3 font-mono text-xs dark:border-slate-600 dark:bg-slate-900"
            />
            {!loaded && (
              <div className="absolute inset-0 flex items-center justify-center rounded-lg bg-white/60 dark:bg-slate-900/60" data-testid="mysql-config-loading">
                <Loader2 className="animate-spin text-indigo-500" size={28} />
              </div>
            )}
          </div>
          <Button
            data-testid="mysql-save-restart"
            disabled={saving || !loaded}
            busy={saving}
            icon={<Save size={16} />}
            onClick={() => void saveAndRestart()}
          >
            {t("settings.btn_save_restart")}
          </Button>
        </div>
      )}
    </Section>
  );
}

export default function SettingsTab({ editor }: { editor: MysqlEditor }) {
  const { t } = useTranslation();
  const [state, store] = useFrame();
  return (
    <div className="space-y-6">
      <MysqlConfigSection editor={editor} />
      <Section icon={<Languages size={20} />} title={t("settings.lang_section")} desc={t("settings.lang_desc")}>
        <LanguagePicker />
      </Section>
      <Section icon={<Terminal size={20} />} title={t("settings.show_system_logs")} desc={t("settings.show_system_logs_desc")}>
        <Switch on={state.showLogs} onToggle={() => store.setShowSystemLogs(!state.showLogs)} testId="switch-show-logs" />
      </Section>
      <Section
        icon={<Wifi size={20} />}
        title={FIXED.settings.remoteTitle}
        desc={FIXED.settings.remoteDesc}
      >
        <Switch
          on={state.remoteControl}
          onToggle={() => store.setEnableRemoteControl(!state.remoteControl)}
          testId="switch-remote-control"
        />
      </Section>
    </div>
  );
}
