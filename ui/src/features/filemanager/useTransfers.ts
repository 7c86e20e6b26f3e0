// Uploads, downloads, deletions and new remote folders. A pass over several
// items toasts and logs each one; a failure does not stop the next. The pane
// is listed again after any attempt, failed ones included, so it shows what
// the disk or server really holds.
import toast from "react-hot-toast";
import { useTranslation } from "react-i18next";
import { ask, errorText } from "../../native/bridge";
import { createRemoteDir, deleteLocal, deleteRemote, downloadFile, uploadFile } from "../../native/commands/remote";
import type { FileEntry } from "../../native/types";
import { TOASTER, type Log } from "./activity";
import { downloadTarget, remoteChild } from "./paths";
import type { PaneState } from "./usePane";

export function useTransfers(serverId: string, local: PaneState, remote: PaneState, log: Log) {
  const { t } = useTranslation();

  /** The selected files shown in the current list; folders are reported and skipped. */
  const filesOf = (sel: string[], entries: FileEntry[]): FileEntry[] => {
    const shown = sel.map((p) => entries.find((e) => e.path === p)).filter((e): e is FileEntry => e !== undefined);
    for (const e of shown) if (e.isDir) toast.error(t("ftp.skip_dir_upload", { name: e.name }), { toasterId: TOASTER });
    return shown.filter((e) => !e.isDir);
  };

  /** Downloads the remote selection, or uploads the local one. */
  const transfer = async (down: boolean) => {
    const from = down ? remote : local;
    const sel = from.selection;
    if (sel.length === 0) {
      toast.error(t(down ? "ftp.select_remote_download" : "ftp.select_local_upload"), { toasterId: TOASTER });
      return;
    }
    const files = filesOf(sel, from.entries);
    if (files.length === 0) return;
    const here = { local: local.path, remote: remote.path };
    let done = 0;
    for (const f of files) {
      const name = f.name;
      const target = down ? downloadTarget(here.local, name) : remoteChild(here.remote, name);
      const id = toast.loading(t(down ? "ftp.downloading" : "ftp.uploading", { name }), { toasterId: TOASTER });
      log(t(down ? "ftp.downloading_log" : "ftp.uploading_log", { name, target }), "info");
      try {
        if (down) await downloadFile({ serverId, remotePath: f.path, localPath: target });
        else await uploadFile({ serverId, localPath: f.path, remotePath: target });
        toast.success(t(down ? "ftp.download_success" : "ftp.upload_success", { name }), { id, toasterId: TOASTER });
        log(t(down ? "ftp.download_success_log" : "ftp.upload_success_log", { name }), "success");
        done++;
      } catch (err) {
        const text = t(down ? "ftp.download_error" : "ftp.upload_error") + errorText(err);
        toast.error(text, { id, toasterId: TOASTER });
        log(text, "error");
      }
    }
    if (down) {
      void local.load(here.local);
      if (done > 0) remote.setSelection([]);
    } else {
      void remote.load(here.remote);
      if (done > 0) local.setSelection([]);
    }
  };

  /** Deletes the selection of one pane after asking. */
  const remove = async (pane: PaneState) => {
    const isRemote = pane.side === "remote";
    const sel = pane.selection;
    if (sel.length === 0) {
      toast.error(t(isRemote ? "ftp.select_remote_delete" : "ftp.select_local_delete"), { toasterId: TOASTER });
      return;
    }
    const question = t(isRemote ? "ftp.confirm_delete_remote" : "ftp.confirm_delete_local", { count: sel.length });
    const yes = await ask(question, { title: t("ftp.confirm_delete_title"), kind: "warning" }).catch(() => false);
    if (!yes) return;
    const here = pane.path;
    let done = 0;
    for (const path of sel) {
      const id = toast.loading(t("ftp.deleting", { path }), { toasterId: TOASTER });
      log(t("ftp.deleting_log", { path }), "info");
      try {
        if (isRemote) await deleteRemote({ serverId, path });
        else await deleteLocal({ path });
        toast.success(t("ftp.delete_success"), { id, toasterId: TOASTER });
        log(t("ftp.delete_success_log", { path }), "success");
        done++;
      } catch (err) {
        toast.error(errorText(err), { id, toasterId: TOASTER });
        log(t("ftp.delete_error") + errorText(err), "error");
      }
    }
    void pane.load(here);
    if (done > 0) pane.setSelection([]);
  };

  /** Asks for a name and creates that folder in the remote pane's folder. */
  const newFolder = async () => {
    const name = window.prompt(t("ftp.prompt_new_folder"));
    if (!name) return;
    const here = remote.path;
    const path = remoteChild(here, name);
    log(t("ftp.creating_remote_dir", { path }), "info");
    try {
      await createRemoteDir({ serverId, path });
      toast.success(t("ftp.create_dir_success"), { toasterId: TOASTER });
      log(t("ftp.create_dir_success_log", { path }), "success");
      void remote.load(here);
    } catch (err) {
      toast.error(errorText(err), { toasterId: TOASTER });
      log(t("ftp.error_create_dir") + errorText(err), "error");
    }
  };

  return { transfer, remove, newFolder };
}
