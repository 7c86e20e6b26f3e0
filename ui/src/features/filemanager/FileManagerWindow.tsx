// The two-pane file manager of one vault server: the local disk on the left,
// the server on the right, an activity log below, and Sync Browsing that walks
// both sides into folders of the same name together.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { Toaster } from "react-hot-toast";
import { useTranslation } from "react-i18next";
import type { ServerWindowProps } from "../../frame/windows";
import { storageGet } from "../../frame/storage";
import TitleBar, { DRAG_REGION } from "../../components/TitleBar";
import { closeWindow, errorText } from "../../native/bridge";
import { isLocalRoot } from "./paths";
import { TOASTER, useActivityLog } from "./activity";
import { ActivityLog } from "./ActivityLog";
import { FileMenu, useFileMenu } from "./FileMenu";
import { Pane } from "./Pane";
import { lastLocalPathKey, usePane, useSelectAllKey, type Side } from "./usePane";
import { useSyncBrowsing } from "./useSyncBrowsing";
import { useTransfers } from "./useTransfers";

export default function FileManagerWindow({ serverId, serverName, serverHost }: ServerWindowProps) {
  const { t } = useTranslation();
  const { logs, log, clear } = useActivityLog();
  const local = usePane("local", serverId, log);
  const remote = usePane("remote", serverId, log);
  const nav = useSyncBrowsing(local, remote, log);
  const { transfer, remove, newFolder } = useTransfers(serverId, local, remote, log);
  const { menu, openMenu, closeMenu } = useFileMenu();
  const [activePane, setActivePane] = useState<Side>("local");

  const opened = useRef(false);
  const loadLocal = local.load;
  const loadRemote = remote.load;
  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    void loadLocal(storageGet(lastLocalPathKey(serverId)) ?? "");
    void loadRemote("/");
  }, [serverId, loadLocal, loadRemote]);

  useSelectAllKey(activePane === "local" ? local : remote);

  const close = async (e: ReactMouseEvent) => {
    e.stopPropagation();
    try {
      await closeWindow();
    } catch (err) {
      log(t("ftp.error_close_window") + errorText(err), "error");
    }
  };

  const shared = { sync: nav.sync, onToggleSync: nav.toggleSync, onNewFolder: () => void newFolder() };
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
          pane={local}
          active={activePane === "local"}
          showUp={!isLocalRoot(local.path)}
          onOpen={(e) => nav.openEntry(e, false)}
          onMenu={openMenu(local)}
          onActivate={() => setActivePane("local")}
          onUp={nav.upLocal}
          onTransfer={() => void transfer(false)}
          onDelete={() => void remove(local)}
          {...shared}
        />
        <Pane
          pane={remote}
          active={activePane === "remote"}
          showUp={remote.path !== "/"}
          onOpen={(e) => nav.openEntry(e, true)}
          onMenu={openMenu(remote)}
          onActivate={() => setActivePane("remote")}
          onUp={nav.upRemote}
          onTransfer={() => void transfer(true)}
          onDelete={() => void remove(remote)}
          {...shared}
        />
      </div>
      <ActivityLog logs={logs} onClear={clear} />
      {menu && (
        <FileMenu
          menu={menu}
          count={(menu.remote ? remote : local).selection.length}
          onClose={closeMenu}
          onTransfer={() => void transfer(menu.remote)}
          onDelete={() => void remove(menu.remote ? remote : local)}
        />
      )}
    </div>
  );
}
