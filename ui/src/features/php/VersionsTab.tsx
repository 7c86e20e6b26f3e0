// The version tab: installed PHP versions and those the update service
// offers; one is made the active one, others downloaded or deleted.
import { Download, Loader2, Trash2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useFrame } from "../../frame/context";
import Button from "../../components/Button";
import Card from "../../components/Card";
import DownloadProgress from "../../components/DownloadProgress";
import { FIXED } from "../../i18n/fixed";
import { versionList } from "./platform";
import type { PhpVersionsState } from "./usePhpVersions";

export default function VersionsTab({ versions }: { versions: PhpVersionsState }) {
  const { t } = useTranslation();
  const [state, store] = useFrame();
  const { catalogue, scanning, downloading, status, statusTone, download, remove } = versions;
  const installed = state.phpVersions;
  const anyDownload = downloading !== null;
  return (
    <div className="space-y-4" data-testid="php-versions">
      <div className="flex items-center justify-between gap-4">
        <p className="text-sm text-slate-500 dark:text-slate-400">{t("php.select_desc")}</p>
        {scanning && (
          <span className="flex items-center gap-1.5 rounded-full bg-indigo-50 px-3 py-1 text-xs font-medium text-indigo-600 dark:bg-indigo-900/40 dark:text-indigo-300" data-testid="php-scanning">
            <Loader2 size={12} className="animate-spin" />
            {t("php.scanning_cloud")}
          </span>
        )}
      </div>
      {status && (
        <div
          data-testid="php-version-status"
          data-tone={statusTone}
          className={`flex items-center gap-2 rounded-xl px-4 py-3 text-sm font-medium ${
            statusTone === "error"
              ? "bg-red-50 text-red-700 dark:bg-red-900/30 dark:text-red-300"
              : "bg-blue-50 text-blue-700 dark:bg-blue-900/30 dark:text-blue-300"
          }`}
        >
          {anyDownload && <Loader2 size={16} className="animate-spin" />}
          {status}
        </div>
      )}
      <div className="grid grid-cols-1 gap-4 min-[1100px]:grid-cols-2">
        {versionList(catalogue, installed).map((v) => {
          const isInstalled = installed.includes(v);
          const active = isInstalled && v === state.selectedPhpVersion;
          const isDownloading = downloading === v;
          return (
            <Card
              key={v}
              data-version={v}
              data-installed={String(isInstalled)}
              data-active={String(active)}
              className={`flex items-center gap-4 p-4 ${active ? "ring-2 ring-indigo-500" : ""}`}
            >
              <input
                type="radio"
                name="php_version"
                aria-label={FIXED.php.php + v}
                checked={active}
                disabled={!isInstalled || anyDownload}
                onChange={() => void store.changePhpVersion(v)}
                className="h-4 w-4 accent-indigo-600"
              />
              <div className="min-w-0 flex-1">
                <div className={`font-semibold ${isInstalled ? "" : "text-slate-400"}`}>{FIXED.php.php + v}</div>
                <div className="text-xs text-slate-500 dark:text-slate-400">
                  {isInstalled ? t("php.installed") : t("php.ready_to_download")}
                </div>
              </div>
              {active && (
                <span className="rounded bg-indigo-100 px-2 py-0.5 text-xs font-bold text-indigo-700 dark:bg-indigo-900/50 dark:text-indigo-300">
                  {FIXED.php.active}
                </span>
              )}
              {isDownloading ? (
                <span className="flex items-center gap-1.5 text-xs font-semibold uppercase text-indigo-600">
                  <Loader2 size={14} className="animate-spin" />
                  {t("php.wait")}
                  <DownloadProgress kind="php" version={v} />
                </span>
              ) : !isInstalled ? (
                <Button data-action="download" disabled={anyDownload} icon={<Download size={14} />} className="px-3 py-1.5 text-xs" onClick={() => void download(v)}>
                  {t("php.download")}
                </Button>
              ) : !active ? (
                <button
                  type="button"
                  data-action="delete"
                  title={t("php.delete")}
                  aria-label={t("php.delete")}
                  disabled={anyDownload}
                  onClick={() => void remove(v)}
                  className="rounded-md p-2 text-red-500 hover:bg-red-50 disabled:opacity-50 dark:hover:bg-red-900/30"
                >
                  <Trash2 size={16} />
                </button>
              ) : null}
            </Card>
          );
        })}
      </div>
    </div>
  );
}
