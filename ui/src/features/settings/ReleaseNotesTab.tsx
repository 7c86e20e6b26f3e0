// The Release notes tab: the update service's notes for this platform and
// language, newest first, the running version marked.
import { Info, Loader2, ScrollText } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { CARD_CLASS } from "../../components/Card";
import { reportError } from "../../frame/reportError";
import { FIXED } from "../../i18n/fixed";
import { askService } from "../../native/service";

export interface ReleaseNoteEntry {
  version: string;
  date: string;
  title?: string;
  changes: string[];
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

export interface ReleaseNotes {
  notes: ReleaseNoteEntry[];
  loading: boolean;
}

/**
 * Release notes from the update service, asked each time the tab opens and
 * whenever the platform key or the language changes while it is open.
 */
export function useReleaseNotes(active: boolean, platform: string, lang: string, fetchFn: typeof fetch): ReleaseNotes {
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

export default function ReleaseNotesTab({ appVersion, notes: { notes, loading } }: { appVersion: string; notes: ReleaseNotes }) {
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
