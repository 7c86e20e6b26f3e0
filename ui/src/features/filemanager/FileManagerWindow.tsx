// The two-pane file manager of one vault server: the local disk on the left,
// the server on the right, an activity log below, and Sync Browsing that walks
// both sides into folders of the same name together.
import {
  ArrowLeftRight,
  ArrowUp,
  Download,
  File as FileIcon,
  Folder,
  FolderPlus,
  RefreshCw,
  Trash2,
  Upload,
} from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ComponentProps, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import toast, { Toaster } from "react-hot-toast";
import { useTranslation } from "react-i18next";
import type { ServerWindowProps } from "../../frame/windows";
import { storageGet, storageSet } from "../../frame/storage";
import IconButton from "../../components/IconButton";
import TitleBar, { DRAG_REGION } from "../../components/TitleBar";
import { useDismissOnClick } from "../../components/useDismissOnClick";
import { FIXED } from "../../i18n/fixed";
import { ask, closeWindow, errorText } from "../../native/bridge";
import {
  createRemoteDir,
  deleteLocal,
  deleteRemote,
  downloadFile,
  listLocalDir,
  listRemoteDir,
  uploadFile,
} from "../../native/commands/remote";
import type { FileEntry } from "../../native/types";
import {
  downloadTarget,
  formatSize,
  formatTime,
  isLocalRoot,
  localChild,
  localParent,
  remoteChild,
  remoteParent,
} from "./paths";

export const TOASTER = "ftp";
export const LOG_LIMIT = 100;
const L = FIXED.fileManager;

type LogKind = "info" | "success" | "error";
export interface LogRecord {
  time: Date;
  message: string;
  kind: LogKind;
}

/** The log with one more record in front, the oldest beyond the limit dropped. */
export function pushLog(logs: LogRecord[], record: LogRecord): LogRecord[] {
  return [record, ...logs].slice(0, LOG_LIMIT);
}
type Side = "local" | "remote";
interface Menu {
  x: number;
  y: number;
  remote: boolean;
}

export const lastLocalPathKey = (serverId: string) => `lastLocalPath_${serverId}`;

const LOG_COLOUR: Record<LogKind, string> = {
  info: "text-slate-500 dark:text-slate-400",
  success: "text-green-600 dark:text-green-400",
  error: "text-red-600 dark:text-red-400",
};

function ToolButton({ active, ...rest }: Omit<ComponentProps<typeof IconButton>, "className"> & { active?: boolean }) {
  const tone = active ? "bg-indigo-600 text-white" : "text-slate-600 hover:bg-slate-200 dark:text-slate-300 dark:hover:bg-slate-700";
  return <IconButton {...rest} className={`flex items-center gap-1.5 rounded-md px-2 py-1.5 text-xs font-medium disabled:opacity-40 ${tone}`} />;
}

function Pane({
  side,
  active,
  entries,
  busy,
  selection,
  showUp,
  onUp,
  onOpen,
  onSelect,
  onMenu,
  onActivate,
  header,
}: {
  side: Side;
  active: boolean;
  entries: FileEntry[];
  busy: boolean;
  selection: string[];
  showUp: boolean;
  onUp: () => void;
  onOpen: (e: FileEntry) => void;
  onSelect: (path: string, toggle: boolean) => void;
  onMenu: (e: ReactMouseEvent, path: string) => void;
  onActivate: () => void;
  header: ReactNode;
}) {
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
      {header}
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
              <tr data-up className="cursor-default hover:bg-slate-100 dark:hover:bg-slate-800" onDoubleClick={onUp}>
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
                  onClick={(ev) => onSelect(e.path, ev.ctrlKey || ev.metaKey)}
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

export default function FileManagerWindow({ serverId, serverName, serverHost }: ServerWindowProps) {
  const { t } = useTranslation();
  const [localPath, setLocalPath] = useState("");
  const [remotePath, setRemotePath] = useState("/");
  const [localEntries, setLocalEntries] = useState<FileEntry[]>([]);
  const [remoteEntries, setRemoteEntries] = useState<FileEntry[]>([]);
  const [localBusy, setLocalBusy] = useState(false);
  const [remoteBusy, setRemoteBusy] = useState(false);
  const [localSel, setLocalSel] = useState<string[]>([]);
  const [remoteSel, setRemoteSel] = useState<string[]>([]);
  const [sync, setSync] = useState(false);
  const [stack, setStack] = useState<[string, string][]>([]);
  const [logs, setLogs] = useState<LogRecord[]>([]);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [activePane, setActivePane] = useState<Side>("local");

  const log = useCallback((message: string, kind: LogKind) => {
    setLogs((l) => pushLog(l, { time: new Date(), message, kind }));
  }, []);

  const loadLocal = useCallback(
    async (f: string) => {
      setLocalBusy(true);
      log(t("ftp.reading_local", { path: f || L.root }), "info");
      try {
        const entries = await listLocalDir({ path: f });
        setLocalEntries(entries);
        setLocalPath(f);
        storageSet(lastLocalPathKey(serverId), f);
      } catch (err) {
        const text = t("ftp.error_read_local") + errorText(err);
        toast.error(text, { toasterId: TOASTER });
        log(text, "error");
      } finally {
        setLocalBusy(false);
      }
    },
    [serverId, log, t],
  );

  const loadRemote = useCallback(
    async (f: string) => {
      setRemoteBusy(true);
      log(t("ftp.reading_remote", { path: f }), "info");
      try {
        const entries = await listRemoteDir({ serverId, path: f });
        setRemoteEntries(entries);
        setRemotePath(f);
      } catch (err) {
        const text = t("ftp.error_read_remote") + errorText(err);
        toast.error(text, { toasterId: TOASTER });
        log(text, "error");
      } finally {
        setRemoteBusy(false);
      }
    },
    [serverId, log, t],
  );

  const opened = useRef(false);
  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    void loadLocal(storageGet(lastLocalPathKey(serverId)) ?? "");
    void loadRemote("/");
  }, [serverId, loadLocal, loadRemote]);

  // ---- navigation ----

  const openEntry = (e: FileEntry, remote: boolean) => {
    if (!e.isDir) return;
    if (!sync) {
      void (remote ? loadRemote(e.path) : loadLocal(e.path));
      return;
    }
    const pair: [string, string] = remote ? [localChild(localPath, e.name), e.path] : [e.path, remoteChild(remotePath, e.name)];
    setStack((s) => [...s, pair]);
    void loadLocal(pair[0]);
    void loadRemote(pair[1]);
  };

  /** The sync part of going up; true when it moved both panes. */
  const syncUp = (): boolean => {
    if (!sync) return false;
    if (stack.length > 1) {
      const rest = stack.slice(0, -1);
      const [lp, rp] = rest[rest.length - 1];
      setStack(rest);
      void loadLocal(lp);
      void loadRemote(rp);
      return true;
    }
    toast(t("ftp.sync_root_reached"), { icon: "⚠️", toasterId: TOASTER });
    log(t("ftp.sync_off_root"), "info");
    setSync(false);
    setStack([]);
    return false;
  };

  const upLocal = () => {
    if (syncUp() || isLocalRoot(localPath)) return;
    void loadLocal(localParent(localPath));
  };

  const upRemote = () => {
    if (syncUp() || remotePath === "" || remotePath === "/") return;
    void loadRemote(remoteParent(remotePath));
  };

  const toggleSync = () => {
    if (sync) {
      setStack([]);
      toast(t("ftp.sync_off_toast"), { icon: "🔗", toasterId: TOASTER });
      log(t("ftp.sync_off_log"), "info");
    } else {
      setStack([[localPath, remotePath]]);
      toast(t("ftp.sync_on_toast"), { icon: "🔗", toasterId: TOASTER });
      log(t("ftp.sync_on_log"), "info");
    }
    setSync(!sync);
  };

  // ---- selection and context menu ----

  const select = (remote: boolean) => (path: string, toggle: boolean) => {
    const set = remote ? setRemoteSel : setLocalSel;
    set((sel) => (toggle ? (sel.includes(path) ? sel.filter((p) => p !== path) : [...sel, path]) : [path]));
  };

  const openMenu = (remote: boolean) => (e: ReactMouseEvent, path: string) => {
    e.preventDefault();
    const set = remote ? setRemoteSel : setLocalSel;
    set((sel) => (sel.includes(path) ? sel : [path]));
    setMenu({ x: e.clientX, y: e.clientY, remote });
  };

  useDismissOnClick(menu !== null, () => setMenu(null));

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== "a") return;
      const target = e.target as HTMLElement | null;
      if (target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA")) return;
      e.preventDefault();
      if (activePane === "local") setLocalSel(localEntries.map((x) => x.path));
      else setRemoteSel(remoteEntries.map((x) => x.path));
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [activePane, localEntries, remoteEntries]);

  // ---- transfers and deletions ----

  /** The selected files shown in the current list; folders are reported and skipped. */
  const filesOf = (sel: string[], entries: FileEntry[]): FileEntry[] => {
    const shown = sel.map((p) => entries.find((e) => e.path === p)).filter((e): e is FileEntry => e !== undefined);
    for (const e of shown) if (e.isDir) toast.error(t("ftp.skip_dir_upload", { name: e.name }), { toasterId: TOASTER });
    return shown.filter((e) => !e.isDir);
  };

  // A pass over several items: each one toasted and logged; a failure does not
  // stop the next. The pane is listed again after any attempt, failed ones
  // included, so it shows what the server really holds.
  const transfer = async (remote: boolean) => {
    const sel = remote ? remoteSel : localSel;
    if (sel.length === 0) {
      toast.error(t(remote ? "ftp.select_remote_download" : "ftp.select_local_upload"), { toasterId: TOASTER });
      return;
    }
    const files = filesOf(sel, remote ? remoteEntries : localEntries);
    if (files.length === 0) return;
    const here = { local: localPath, remote: remotePath };
    let done = 0;
    for (const f of files) {
      const name = f.name;
      const target = remote ? downloadTarget(here.local, name) : remoteChild(here.remote, name);
      const id = toast.loading(t(remote ? "ftp.downloading" : "ftp.uploading", { name }), { toasterId: TOASTER });
      log(t(remote ? "ftp.downloading_log" : "ftp.uploading_log", { name, target }), "info");
      try {
        if (remote) await downloadFile({ serverId, remotePath: f.path, localPath: target });
        else await uploadFile({ serverId, localPath: f.path, remotePath: target });
        toast.success(t(remote ? "ftp.download_success" : "ftp.upload_success", { name }), { id, toasterId: TOASTER });
        log(t(remote ? "ftp.download_success_log" : "ftp.upload_success_log", { name }), "success");
        done++;
      } catch (err) {
        const text = t(remote ? "ftp.download_error" : "ftp.upload_error") + errorText(err);
        toast.error(text, { id, toasterId: TOASTER });
        log(text, "error");
      }
    }
    if (remote) {
      void loadLocal(here.local);
      if (done > 0) setRemoteSel([]);
    } else {
      void loadRemote(here.remote);
      if (done > 0) setLocalSel([]);
    }
  };

  const remove = async (remote: boolean) => {
    const sel = remote ? remoteSel : localSel;
    if (sel.length === 0) {
      toast.error(t(remote ? "ftp.select_remote_delete" : "ftp.select_local_delete"), { toasterId: TOASTER });
      return;
    }
    const question = t(remote ? "ftp.confirm_delete_remote" : "ftp.confirm_delete_local", { count: sel.length });
    const yes = await ask(question, { title: t("ftp.confirm_delete_title"), kind: "warning" }).catch(() => false);
    if (!yes) return;
    const here = remote ? remotePath : localPath;
    let done = 0;
    for (const path of sel) {
      const id = toast.loading(t("ftp.deleting", { path }), { toasterId: TOASTER });
      log(t("ftp.deleting_log", { path }), "info");
      try {
        if (remote) await deleteRemote({ serverId, path });
        else await deleteLocal({ path });
        toast.success(t("ftp.delete_success"), { id, toasterId: TOASTER });
        log(t("ftp.delete_success_log", { path }), "success");
        done++;
      } catch (err) {
        toast.error(errorText(err), { id, toasterId: TOASTER });
        log(t("ftp.delete_error") + errorText(err), "error");
      }
    }
    void (remote ? loadRemote(here) : loadLocal(here));
    if (done > 0) (remote ? setRemoteSel : setLocalSel)([]);
  };

  const newFolder = async () => {
    const name = window.prompt(t("ftp.prompt_new_folder"));
    if (!name) return;
    const here = remotePath;
    const path = remoteChild(here, name);
    log(t("ftp.creating_remote_dir", { path }), "info");
    try {
      await createRemoteDir({ serverId, path });
      toast.success(t("ftp.create_dir_success"), { toasterId: TOASTER });
      log(t("ftp.create_dir_success_log", { path }), "success");
      void loadRemote(here);
    } catch (err) {
      toast.error(errorText(err), { toasterId: TOASTER });
      log(t("ftp.error_create_dir") + errorText(err), "error");
    }
  };

  const close = async (e: ReactMouseEvent) => {
    e.stopPropagation();
    try {
      await closeWindow();
    } catch (err) {
      log(t("ftp.error_close_window") + errorText(err), "error");
    }
  };

  // ---- layout ----

  const pathRow = (remote: boolean) => (
    <div className="flex items-center gap-1 px-2 pb-1">
      <ToolButton
        title={L.back}
        action="up"
        onClick={remote ? upRemote : upLocal}
        disabled={remote && remotePath === "/"}
      >
        <ArrowUp size={14} />
      </ToolButton>
      {remote ? (
        <input
          data-testid="remote-path"
          className="min-w-0 flex-1 rounded-md border border-slate-300 bg-white px-2 py-1 font-mono text-xs dark:border-slate-600 dark:bg-slate-900"
          value={remotePath}
          onChange={(e) => setRemotePath(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void loadRemote(remotePath);
          }}
        />
      ) : (
        <input
          data-testid="local-path"
          readOnly
          className="min-w-0 flex-1 rounded-md border border-slate-300 bg-slate-50 px-2 py-1 font-mono text-xs dark:border-slate-600 dark:bg-slate-900"
          value={localPath || L.rootDrive}
        />
      )}
      {remote && (
        <ToolButton title={t("ftp.sync_tooltip")} action="sync" onClick={toggleSync} active={sync}>
          <ArrowLeftRight size={14} />
        </ToolButton>
      )}
      <ToolButton
        title={remote ? t("ftp.btn_refresh") : L.refreshLocal}
        action="refresh"
        onClick={() => void (remote ? loadRemote(remotePath) : loadLocal(localPath))}
      >
        <RefreshCw size={14} className={(remote ? remoteBusy : localBusy) ? "animate-spin" : ""} />
      </ToolButton>
    </div>
  );

  const paneHeader = (remote: boolean) => (
    <div className="space-y-1 border-b border-slate-200 bg-slate-50 pt-2 dark:border-slate-700 dark:bg-slate-900/60">
      <h2 className="px-3 text-xs font-bold uppercase tracking-wide text-slate-500 dark:text-slate-400">{remote ? L.remoteSite : L.localSite}</h2>
      {pathRow(remote)}
      <div className="flex items-center gap-1 px-2 pb-2">
        {remote ? (
          <>
            <ToolButton title={t("ftp.btn_download")} action="download" onClick={() => void transfer(true)}>
              <Download size={14} />
              {t("ftp.btn_download")}
            </ToolButton>
            <ToolButton title={t("ftp.btn_new_folder")} action="new-folder" onClick={() => void newFolder()}>
              <FolderPlus size={14} />
              {t("ftp.btn_new_folder")}
            </ToolButton>
          </>
        ) : (
          <ToolButton title={t("ftp.btn_upload")} action="upload" onClick={() => void transfer(false)}>
            <Upload size={14} />
            {t("ftp.btn_upload")}
          </ToolButton>
        )}
        <ToolButton title={t("ftp.btn_delete")} action="delete" onClick={() => void remove(remote)}>
          <Trash2 size={14} />
          {t("ftp.btn_delete")}
        </ToolButton>
      </div>
    </div>
  );

  const menuItem = (action: string, icon: ReactNode, label: string, run: () => void) => (
    <button
      type="button"
      data-action={action}
      className="flex w-full items-center gap-2 px-3 py-1.5 text-left hover:bg-slate-100 dark:hover:bg-slate-700"
      onClick={() => {
        setMenu(null);
        run();
      }}
    >
      {icon}
      {label}
    </button>
  );

  return (
    <div className="flex h-screen flex-col bg-white text-slate-800 dark:bg-slate-900 dark:text-slate-100" data-testid="file-manager">
      <Toaster toasterId={TOASTER} position="top-center" />
      <TitleBar
        className="flex h-10 shrink-0 cursor-move items-center gap-2 border-b border-slate-200 bg-slate-100 px-3 dark:border-slate-700 dark:bg-slate-800"
        closeClassName="cursor-default text-slate-500 hover:bg-red-500 hover:text-white"
        closeLabel={t("ftp.btn_close")}
        onClose={(e) => void close(e)}
      >
        <span {...DRAG_REGION} className="h-2.5 w-2.5 rounded-full bg-green-500" />
        <span {...DRAG_REGION} className="truncate text-sm font-semibold" data-testid="fm-title">
          {serverName} - {serverHost}
        </span>
      </TitleBar>
      <div className="flex min-h-0 flex-1">
        <Pane
          side="local"
          active={activePane === "local"}
          entries={localEntries}
          busy={localBusy}
          selection={localSel}
          showUp={!isLocalRoot(localPath)}
          onUp={upLocal}
          onOpen={(e) => openEntry(e, false)}
          onSelect={select(false)}
          onMenu={openMenu(false)}
          onActivate={() => setActivePane("local")}
          header={paneHeader(false)}
        />
        <Pane
          side="remote"
          active={activePane === "remote"}
          entries={remoteEntries}
          busy={remoteBusy}
          selection={remoteSel}
          showUp={remotePath !== "/"}
          onUp={upRemote}
          onOpen={(e) => openEntry(e, true)}
          onSelect={select(true)}
          onMenu={openMenu(true)}
          onActivate={() => setActivePane("remote")}
          header={paneHeader(true)}
        />
      </div>
      <footer className="flex h-48 shrink-0 flex-col border-t border-slate-200 dark:border-slate-700" data-testid="activity-log">
        <div className="flex items-center justify-between bg-slate-50 px-3 py-1 dark:bg-slate-800">
          <span className="text-xs font-bold uppercase tracking-wide text-slate-500">{L.actionLogs}</span>
          <button type="button" data-action="clear-log" className="text-xs text-slate-500 hover:text-indigo-600" onClick={() => setLogs([])}>
            {t("ftp.btn_clear")}
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-auto px-3 py-1 font-mono text-xs">
          {logs.length === 0 ? (
            <div className="italic text-slate-400">{t("ftp.no_logs")}</div>
          ) : (
            logs.map((r, i) => (
              <div key={logs.length - i} data-log={r.kind} className={LOG_COLOUR[r.kind]}>
                [{r.time.toLocaleTimeString()}] {r.message}
              </div>
            ))
          )}
        </div>
      </footer>
      {menu && (
        <div
          data-testid="context-menu"
          style={{ left: menu.x, top: menu.y }}
          className="fixed z-50 w-48 rounded-lg border border-slate-200 bg-white py-1 text-xs shadow-xl dark:border-slate-700 dark:bg-slate-800"
          onClick={(e) => e.stopPropagation()}
        >
          <div className="border-b border-slate-200 px-3 py-1.5 font-semibold text-slate-500 dark:border-slate-700" data-testid="menu-header">
            {t("ftp.selected_items", { count: (menu.remote ? remoteSel : localSel).length })}
          </div>
          {menu.remote
            ? menuItem("menu-download", <Download size={14} />, t("ftp.btn_download"), () => void transfer(true))
            : menuItem("menu-upload", <Upload size={14} />, t("ftp.btn_upload"), () => void transfer(false))}
          {menuItem("menu-delete", <Trash2 size={14} />, t("ftp.btn_delete"), () => void remove(menu.remote))}
        </div>
      )}
    </div>
  );
}
