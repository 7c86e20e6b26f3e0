// Going into and up out of folders. With Sync Browsing on, both panes move
// together: opening a folder on one side opens the folder of the same name on
// the other, and going up walks back the pairs visited since it was turned on.
import { useState } from "react";
import toast from "react-hot-toast";
import { useTranslation } from "react-i18next";
import type { FileEntry } from "../../native/types";
import { TOASTER, type Log } from "./activity";
import { isLocalRoot, localChild, localParent, remoteChild, remoteParent } from "./paths";
import type { PaneState } from "./usePane";

export function useSyncBrowsing(local: PaneState, remote: PaneState, log: Log) {
  const { t } = useTranslation();
  const [sync, setSync] = useState(false);
  const [stack, setStack] = useState<[string, string][]>([]);

  const openEntry = (e: FileEntry, fromRemote: boolean) => {
    if (!e.isDir) return;
    if (!sync) {
      void (fromRemote ? remote.load(e.path) : local.load(e.path));
      return;
    }
    const pair: [string, string] = fromRemote ? [localChild(local.path, e.name), e.path] : [e.path, remoteChild(remote.path, e.name)];
    setStack((s) => [...s, pair]);
    void local.load(pair[0]);
    void remote.load(pair[1]);
  };

  /** The sync part of going up; true when it moved both panes. */
  const syncUp = (): boolean => {
    if (!sync) return false;
    if (stack.length > 1) {
      const rest = stack.slice(0, -1);
      const [lp, rp] = rest[rest.length - 1];
      setStack(rest);
      void local.load(lp);
      void remote.load(rp);
      return true;
    }
    toast(t("ftp.sync_root_reached"), { icon: "⚠️", toasterId: TOASTER });
    log(t("ftp.sync_off_root"), "info");
    setSync(false);
    setStack([]);
    return false;
  };

  const upLocal = () => {
    if (syncUp() || isLocalRoot(local.path)) return;
    void local.load(localParent(local.path));
  };

  const upRemote = () => {
    if (syncUp() || remote.path === "" || remote.path === "/") return;
    void remote.load(remoteParent(remote.path));
  };

  const toggleSync = () => {
    if (sync) {
      setStack([]);
      toast(t("ftp.sync_off_toast"), { icon: "🔗", toasterId: TOASTER });
      log(t("ftp.sync_off_log"), "info");
    } else {
      setStack([[local.path, remote.path]]);
      toast(t("ftp.sync_on_toast"), { icon: "🔗", toasterId: TOASTER });
      log(t("ftp.sync_on_log"), "info");
    }
    setSync(!sync);
  };

  return { sync, toggleSync, openEntry, upLocal, upRemote };
}
