// One service's card on the Dashboard: its state, Start/Stop (or Download for
// a database version not installed yet), version, port and PID.
import { Activity, Box, Cpu, Database, Download, Power, Server } from "lucide-react";
import { useTranslation } from "react-i18next";
import { parsePortInput, type ServiceRecord } from "../../frame/storage";
import type { FrameState, FrameStore } from "../../frame/store";
import Button from "../../components/Button";
import Card from "../../components/Card";
import DownloadProgress from "../../components/DownloadProgress";
import { FIXED } from "../../i18n/fixed";
import { dbView, type DbView } from "./dbView";

function ServiceIcon({ id }: { id: string }) {
  if (id === "mysql") return <Database className="text-blue-500" size={28} />;
  if (id === "postgresql") return <Database className="text-emerald-500" size={28} />;
  if (id === "apache") return <Server className="text-purple-500" size={28} />;
  return <Cpu className="text-gray-500" size={28} />;
}

/** Download for a database version not installed yet, Start or Stop otherwise. */
function ServiceButton({ record, db, store }: { record: ServiceRecord; db: DbView | null; store: FrameStore }) {
  const downloading = db?.downloading ?? false;
  if (db && !db.installed) {
    return (
      <Button
        tone="warning"
        data-action="download"
        disabled={downloading}
        busy={downloading}
        icon={<Download size={16} />}
        onClick={() => void store.downloadDatabase(db.kind)}
      >
        {downloading ? FIXED.dashboard.downloading : FIXED.dashboard.download}
        {downloading && <DownloadProgress kind={db.kind} version={db.selected} />}
      </Button>
    );
  }
  return (
    <Button
      tone={record.isRunning ? "danger" : "success"}
      data-action={record.isRunning ? "stop" : "start"}
      disabled={downloading}
      busy={downloading}
      icon={<Power size={16} />}
      onClick={() => void store.toggleService(record.id)}
    >
      {record.isRunning ? FIXED.dashboard.stop : FIXED.dashboard.start}
    </Button>
  );
}

/** The version: a choice for a database server, the Dashboard's PHP version otherwise. */
function VersionField({ record, db, phpVersion }: { record: ServiceRecord; db: DbView | null; phpVersion: string }) {
  const downloading = db?.downloading ?? false;
  return db ? (
    <span className="flex items-center gap-2">
      {!db.installed && !downloading && (
        <span className="flex items-center gap-1 rounded bg-amber-100 px-2 py-0.5 text-xs font-medium text-amber-700 dark:bg-amber-900/40 dark:text-amber-300">
          <Box size={12} />
          {FIXED.dashboard.remote}
        </span>
      )}
      <select
        data-field="version"
        value={db.options.length ? db.selected : ""}
        disabled={record.isRunning || downloading}
        onChange={(e) => db.setSelected(e.target.value)}
        className="select-field rounded-md border border-slate-300 bg-white py-1 pl-2 text-sm text-slate-800 disabled:opacity-60 dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100"
      >
        {db.options.length === 0 ? (
          <option value="">{FIXED.dashboard.noVersion}</option>
        ) : (
          db.options.map((v) => (
            <option key={v} value={v}>
              {v}
            </option>
          ))
        )}
      </select>
    </span>
  ) : (
    <span className="font-mono" data-field="version">
      {phpVersion}
    </span>
  );
}

export default function ServiceCard({ record, state, store }: { record: ServiceRecord; state: FrameState; store: FrameStore }) {
  const { t } = useTranslation();
  const db = dbView(state, store, record.id);

  const setPort = (text: string) => {
    const port = parsePortInput(text);
    if (port === null) return;
    store.setServices(state.services.map((s) => (s.id === record.id ? { ...s, port } : s)));
  };

  const rowClass = "flex items-center justify-between gap-4 py-2.5 text-sm";
  const labelClass = "text-slate-500 dark:text-slate-400";
  return (
    <Card data-service={record.id} data-running={record.isRunning ? "true" : "false"}>
      <div className="mb-4 flex items-start justify-between gap-4">
        <div className="flex min-w-0 items-center gap-4">
          <div className="shrink-0 rounded-xl bg-slate-100 p-3 dark:bg-slate-900">
            <ServiceIcon id={record.id} />
          </div>
          <div>
            <div className="flex items-center gap-2">
              <span className="text-base font-semibold">{record.name}</span>
              <span className="relative flex h-3 w-3 shrink-0">
                {record.isRunning && (
                  <span className="absolute inline-flex h-full w-full animate-ping rounded-full bg-green-400 opacity-75" />
                )}
                <span
                  className={`relative inline-flex h-3 w-3 rounded-full ${record.isRunning ? "bg-green-500" : "bg-red-500"}`}
                />
              </span>
            </div>
            <div className="flex items-center gap-1.5 text-sm text-slate-500 dark:text-slate-400" data-field="state">
              <Activity size={14} />
              {record.isRunning ? t("dashboard.running") : t("dashboard.stopped")}
            </div>
          </div>
        </div>
        <div className="shrink-0">
          <ServiceButton record={record} db={db} store={store} />
        </div>
      </div>
      <div className="divide-y divide-slate-100 dark:divide-slate-700">
        <div className={rowClass}>
          <span className={labelClass}>{t("dashboard.version")}</span>
          <VersionField record={record} db={db} phpVersion={state.selectedPhpVersion} />
        </div>
        <div className={rowClass}>
          <span className={labelClass}>{t("dashboard.port")}</span>
          <input
            type="text"
            inputMode="numeric"
            data-field="port"
            value={record.port === 0 ? "" : String(record.port)}
            disabled={record.isRunning}
            onChange={(e) => setPort(e.target.value)}
            className="w-28 rounded-md border border-slate-300 bg-white px-2 py-1 text-right font-mono text-sm disabled:opacity-60 dark:border-slate-600 dark:bg-slate-900"
          />
        </div>
        <div className={rowClass}>
          <span className={labelClass}>{t("dashboard.pid")}</span>
          <span className="font-mono" data-field="pid">
            {record.pid ?? "---"}
          </span>
        </div>
      </div>
    </Card>
  );
}
