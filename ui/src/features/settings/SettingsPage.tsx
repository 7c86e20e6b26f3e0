import { Database, Globe, Info, Languages, Loader2, Save, ScrollText, Settings, Terminal, Wifi } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Trans, useTranslation } from "react-i18next";
import { useFrame } from "../../frame/context";
import LanguagePicker from "../../frame/LanguagePicker";
import Button from "../../components/Button";
import { CARD_CLASS } from "../../components/Card";
import Section from "../../components/Section";
import Switch from "../../components/Switch";
import { reportError } from "../../frame/reportError";
import { FIXED } from "../../i18n/fixed";
import { errorText } from "../../native/bridge";
import { askService } from "../../native/service";
import { getMysqlConfig, getMysqlVersions, saveMysqlConfig, startMysql } from "../../native/commands/db_servers";
import { stopService } from "../../native/commands/host";

export interface ReleaseNoteEntry {
  version: string;
  date: string;
  title?: string;
  changes: string[];
}

type Tab = "settings" | "about" | "release_notes";

/** Port the Settings screen's restart starts MySQL on when the Dashboard has none. */
export const RESTART_PORT = 3306;

interface Options {
  sleep?: (ms: number) => Promise<void>;
  fetch?: typeof fetch;
}

const realSleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

interface MysqlEditor {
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
function useMysqlEditor(active: boolean, sleep: (ms: number) => Promise<void>): MysqlEditor {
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
      await stopService({ serviceId: "mysql" });
      store.serviceStopped("mysql");
      await sleep(1000);
      const answer = await startMysql({ version: selected, port: mysqlPort });
      store.serviceStarted("mysql", String(answer), mysqlPort);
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

function SettingsTab({ editor }: { editor: MysqlEditor }) {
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

const bold = <strong className="font-semibold text-slate-900 dark:text-white" />;
const code = <code className="rounded bg-slate-100 px-1 font-mono text-xs text-pink-600 dark:bg-slate-900 dark:text-pink-400" />;

function FeatureBlock({ n, highlight = false }: { n: 1 | 2 | 3 | 4 | 5; highlight?: boolean }) {
  const { t } = useTranslation();
  const line = (which: 1 | 2) =>
    n === 3 ? <Trans i18nKey={`about.feat3_desc${which}`} components={[code]} /> : t(`about.feat${n}_desc${which}`);
  return (
    <div
      className={`rounded-xl border p-4 ${
        highlight
          ? "border-indigo-300 bg-indigo-50 dark:border-indigo-700 dark:bg-indigo-900/30"
          : "border-slate-200 dark:border-slate-700"
      }`}
    >
      <h4 className="mb-2 font-semibold">{t(`about.feat${n}_title`)}</h4>
      <ul className="list-disc space-y-1 pl-5 text-sm text-slate-600 dark:text-slate-300">
        <li>{line(1)}</li>
        <li>{line(2)}</li>
      </ul>
    </div>
  );
}

function AboutTab() {
  const { t } = useTranslation();
  return (
    <div className={`space-y-6 ${CARD_CLASS}`}>
      <section>
        <h3 className="mb-2 flex items-center gap-2 text-lg font-semibold">
          <Info size={18} />
          {t("about.intro_title")}
        </h3>
        <p className="text-sm leading-relaxed text-slate-600 dark:text-slate-300">
          <Trans i18nKey="about.intro_desc" components={[bold]} />
        </p>
      </section>
      <section>
        <h3 className="mb-3 flex items-center gap-2 text-lg font-semibold">
          <Globe size={18} />
          {t("about.features_title")}
        </h3>
        <div className="grid grid-cols-2 gap-4">
          <FeatureBlock n={1} />
          <FeatureBlock n={2} />
          <FeatureBlock n={3} />
          <FeatureBlock n={5} />
          <div className="col-span-2">
            <FeatureBlock n={4} highlight />
          </div>
        </div>
      </section>
      <section>
        <h3 className="mb-3 text-lg font-semibold">{t("about.privacy_title")}</h3>
        <div className="mb-3 flex flex-wrap gap-2">
          {(["privacy_badge1", "privacy_badge2", "privacy_badge3"] as const).map((k) => (
            <span
              key={k}
              className="rounded-full bg-green-100 px-3 py-1 text-xs font-medium text-green-700 dark:bg-green-900/40 dark:text-green-300"
            >
              {"✓ " + t(`about.${k}`)}
            </span>
          ))}
        </div>
        <p className="mb-2 text-sm text-slate-600 dark:text-slate-300">{t("about.privacy_desc1")}</p>
        <p className="text-sm text-slate-600 dark:text-slate-300">{t("about.privacy_desc2")}</p>
      </section>
    </div>
  );
}

function asEntries(data: unknown): ReleaseNoteEntry[] {
  if (!Array.isArray(data)) return [];
  return data
    .filter((e): e is Record<string, unknown> => !!e && typeof e === "object")
    .map((e) => ({
      version: String(e.version ?? ""),
      date: String(e.date ?? ""),
      title: typeof e.title === "string" ? e.title : undefined,
      changes: Array.isArray(e.changes) ? e.changes.map(String) : [],
    }));
}

interface ReleaseNotes {
  notes: ReleaseNoteEntry[];
  loading: boolean;
}

/**
 * Release notes from the update service, asked each time the tab opens and
 * whenever the platform key or the language changes while it is open.
 */
function useReleaseNotes(active: boolean, platform: string, lang: string, fetchFn: typeof fetch): ReleaseNotes {
  const [notes, setNotes] = useState<ReleaseNoteEntry[]>([]);
  const [loading, setLoading] = useState(false);

  useEffect(() => {
    if (!active) return;
    let live = true;
    setLoading(true);
    (async () => {
      try {
        const res = await askService(fetchFn, `/api/get-release-note?platform=${platform}&lang=${lang}`);
        const body = (res.ok ? JSON.parse(res.text) : null) as { status?: unknown; data?: unknown } | null;
        if (live && body && body.status === "success") setNotes(asEntries(body.data));
      } catch (err) {
        reportError("Lỗi tải Release Notes:", err);
        if (live) setNotes([]);
      } finally {
        if (live) setLoading(false);
      }
    })();
    return () => {
      live = false;
    };
  }, [active, platform, lang, fetchFn]);

  return { notes, loading };
}

function ReleaseNotesTab({ appVersion, notes: { notes, loading } }: { appVersion: string; notes: ReleaseNotes }) {
  const { t } = useTranslation();
  return (
    <div className={CARD_CLASS}>
      <h3 className="mb-4 flex items-center gap-2 text-lg font-semibold">
        <ScrollText size={18} />
        {t("settings.release_notes_title")}
      </h3>
      {loading ? (
        <div className="flex items-center gap-2 text-sm text-slate-500" data-testid="release-notes-loading">
          <Loader2 size={16} className="animate-spin" />
          {t("settings.loading_release_notes")}
        </div>
      ) : notes.length === 0 ? (
        <div className="flex items-center gap-2 text-sm text-slate-500" data-testid="release-notes-empty">
          <Info size={16} />
          {t("settings.no_release_notes")}
        </div>
      ) : (
        <ol className="relative ml-3 border-l border-slate-200 dark:border-slate-700" data-testid="release-notes">
          {notes.map((n, i) => (
            <li key={`${n.version}-${i}`} className="mb-6 ml-6" data-version={n.version}>
              <span
                className={`absolute -left-2 mt-1 h-4 w-4 rounded-full border-2 ${
                  i === 0 ? "border-indigo-300 bg-indigo-600" : "border-slate-200 bg-slate-300 dark:border-slate-700 dark:bg-slate-600"
                }`}
              />
              <div className="flex flex-wrap items-center gap-2">
                <span className="font-semibold">{`v${n.version}`}</span>
                <span className="rounded bg-slate-100 px-2 py-0.5 text-xs text-slate-600 dark:bg-slate-700 dark:text-slate-300">{n.date}</span>
                {n.version === appVersion && (
                  <span className="rounded bg-green-100 px-2 py-0.5 text-xs font-semibold text-green-700 dark:bg-green-900/40 dark:text-green-300">
                    {FIXED.settings.current}
                  </span>
                )}
              </div>
              {n.title && <div className="mt-1 font-semibold">{n.title}</div>}
              {n.changes.length > 0 && (
                <ul className="mt-1 list-disc pl-5 text-sm text-slate-600 dark:text-slate-300">
                  {n.changes.map((c, j) => (
                    <li key={j}>{c}</li>
                  ))}
                </ul>
              )}
            </li>
          ))}
        </ol>
      )}
    </div>
  );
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
