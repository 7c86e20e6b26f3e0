// The view of one pane: its heading, path row and tool buttons above the
// table of entries.
import { ArrowLeftRight, ArrowUp, Download, File as FileIcon, Folder, FolderPlus, RefreshCw, Trash2, Upload } from "lucide-react";
import type { ComponentProps, MouseEvent as ReactMouseEvent } from "react";
import { useTranslation } from "react-i18next";
import IconButton from "../../components/IconButton";
import { FIXED } from "../../i18n/fixed";
import type { FileEntry } from "../../native/types";
import { formatSize, formatTime } from "./paths";
import type { PaneState } from "./usePane";

const L = FIXED.fileManager;

function ToolButton({ active, ...rest }: Omit<ComponentProps<typeof IconButton>, "className"> & { active?: boolean }) {
  const tone = active ? "bg-indigo-600 text-white" : "text-slate-600 hover:bg-slate-200 dark:text-slate-300 dark:hover:bg-slate-700";
  return <IconButton {...rest} className={`flex items-center gap-1.5 rounded-md px-2 py-1.5 text-xs font-medium disabled:opacity-40 ${tone}`} />;
}

function PathRow({ pane, onUp, sync, onToggleSync }: { pane: PaneState; onUp: () => void; sync: boolean; onToggleSync: () => void }) {
  const { t } = useTranslation();
  const remote = pane.side === "remote";
  return (
    <div className="flex items-center gap-1 px-2 pb-1">
      <ToolButton title={L.back} action="up" onClick={onUp} disabled={remote && pane.path === "/"}>
        <ArrowUp size={14} />
      </ToolButton>
      {remote ? (
        <input
          data-testid="remote-path"
          className="min-w-0 flex-1 rounded-md border border-slate-300 bg-white px-2 py-1 font-mono text-xs dark:border-slate-600 dark:bg-slate-900"
          value={pane.path}
          onChange={(e) => pane.setPath(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void pane.load(pane.path);
          }}
        />
      ) : (
        <input
          data-testid="local-path"
          readOnly
          className="min-w-0 flex-1 rounded-md border border-slate-300 bg-slate-50 px-2 py-1 font-mono text-xs dark:border-slate-600 dark:bg-slate-900"
          value={pane.path || L.rootDrive}
        />
      )}
      {remote && (
        <ToolButton title={t("ftp.sync_tooltip")} action="sync" onClick={onToggleSync} active={sync}>
          <ArrowLeftRight size={14} />
        </ToolButton>
      )}
      <ToolButton title={remote ? t("ftp.btn_refresh") : L.refreshLocal} action="refresh" onClick={() => void pane.load(pane.path)}>
        <RefreshCw size={14} className={pane.busy ? "animate-spin" : ""} />
      </ToolButton>
    </div>
  );
}

export interface PaneActions {
  onUp: () => void;
  sync: boolean;
  onToggleSync: () => void;
  /** Upload from the local pane, download from the remote one. */
  onTransfer: () => void;
  onNewFolder: () => void;
  onDelete: () => void;
}

function PaneHeader({ pane, onUp, sync, onToggleSync, onTransfer, onNewFolder, onDelete }: { pane: PaneState } & PaneActions) {
  const { t } = useTranslation();
  const remote = pane.side === "remote";
  return (
    <div className="space-y-1 border-b border-slate-200 bg-slate-50 pt-2 dark:border-slate-700 dark:bg-slate-900/60">
      <h2 className="px-3 text-xs font-bold uppercase tracking-wide text-slate-500 dark:text-slate-400">{remote ? L.remoteSite : L.localSite}</h2>
      <PathRow pane={pane} onUp={onUp} sync={sync} onToggleSync={onToggleSync} />
      <div className="flex items-center gap-1 px-2 pb-2">
        {remote ? (
          <>
            <ToolButton title={t("ftp.btn_download")} action="download" onClick={onTransfer}>
              <Download size={14} />
              {t("ftp.btn_download")}
            </ToolButton>
            <ToolButton title={t("ftp.btn_new_folder")} action="new-folder" onClick={onNewFolder}>
              <FolderPlus size={14} />
              {t("ftp.btn_new_folder")}
            </ToolButton>
          </>
        ) : (
          <ToolButton title={t("ftp.btn_upload")} action="upload" onClick={onTransfer}>
            <Upload size={14} />
            {t("ftp.btn_upload")}
          </ToolButton>
        )}
        <ToolButton title={t("ftp.btn_delete")} action="delete" onClick={onDelete}>
          <Trash2 size={14} />
          {t("ftp.btn_delete")}
        </ToolButton>
      </div>
    </div>
  );
}

export function Pane({
  pane,
  active,
  showUp,
  onOpen,
  onMenu,
  onActivate,
  ...actions
}: {
  pane: PaneState;
  active: boolean;
  showUp: boolean;
  onOpen: (e: FileEntry) => void;
  onMenu: (e: ReactMouseEvent, path: string) => void;
  onActivate: () => void;
} & PaneActions) {
  const { side, entries, busy, selection } = pane;
  const { t } = useTranslation();
  return (
    <section
      data-pane={side}
      data-active={active ? "true" : "false"}
      onMouseDown={onActivate}
      className={`flex min-h-0 flex-1 flex-col ${side === "local" ? "border-r border-slate-200 dark:border-slate-700" : ""} ${
        active ? "ring-2 ring-inset ring-indigo-400/60" : ""
      }`}
    >
      <PaneHeader pane={pane} {...actions} />
      <div className="min-h-0 flex-1 overflow-auto">
        <table className="w-full text-xs">
          <thead className="sticky top-0 bg-slate-100 text-left text-slate-500 dark:bg-slate-800 dark:text-slate-400">
            <tr>
              <th className="px-3 py-1.5 font-medium">{t("ftp.table_name")}</th>
              <th className="w-24 px-3 py-1.5 font-medium">{t("ftp.table_size")}</th>
              <th className="w-44 px-3 py-1.5 font-medium">{t("ftp.table_modified")}</th>
            </tr>
          </thead>
          <tbody>
            {showUp && (
              <tr data-up className="cursor-default hover:bg-slate-100 dark:hover:bg-slate-800" onDoubleClick={actions.onUp}>
                <td className="px-3 py-1" colSpan={3}>
                  <span className="flex items-center gap-2">
                    <Folder size={14} className="text-amber-500" />
                    ..
                  </span>
                </td>
              </tr>
            )}
            {entries.map((e) => {
              const selected = selection.includes(e.path);
              return (
                <tr
                  key={e.path}
                  data-entry={e.name}
                  data-selected={selected ? "true" : "false"}
                  className={`cursor-default select-none ${selected ? "bg-indigo-100 dark:bg-indigo-900/50" : "hover:bg-slate-100 dark:hover:bg-slate-800"}`}
                  onClick={(ev) => pane.select(e.path, ev.ctrlKey || ev.metaKey)}
                  onDoubleClick={() => onOpen(e)}
                  onContextMenu={(ev) => onMenu(ev, e.path)}
                >
                  <td className="px-3 py-1">
                    <span className="flex items-center gap-2">
                      {e.isDir ? <Folder size={14} className="shrink-0 text-amber-500" /> : <FileIcon size={14} className="shrink-0 text-slate-400" />}
                      <span className="max-w-[200px] truncate" title={e.name}>
                        {e.name}
                      </span>
                    </span>
                  </td>
                  <td className="px-3 py-1 text-slate-500">{e.isDir ? "--" : formatSize(e.size)}</td>
                  <td className="px-3 py-1 text-slate-500">{formatTime(e.lastModified)}</td>
                </tr>
              );
            })}
            {entries.length === 0 && !busy && (
              <tr>
                <td colSpan={3} className="px-3 py-6 text-center italic text-slate-400" data-testid={`${side}-empty`}>
                  {t("ftp.empty_dir")}
                </td>
              </tr>
            )}
          </tbody>
        </table>
      </div>
    </section>
  );
}
