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

/** One item of a pass: what is shown and logged around its call, and the call. */
interface PassStep {
  /** The loading toast, and the log line, before the call. */
  busy: string;
  busyLog: string;
  /** The toast, and the log line, of a success. */
  done: string;
  doneLog: string;
  /** Put before a failure's reason in its toast, and in its log line. */
  failed: string;
  failedLog: string;
  run: () => Promise<unknown>;
}

/** After a pass: `list` is listed again at `at`, and `from`'s selection is cleared once an item succeeded. */
interface AfterPass {
  list: PaneState;
  at: string;
  from: PaneState;
}

export function useTransfers(serverId: string, local: PaneState, remote: PaneState, log: Log) {
  const { t } = useTranslation();

  /** The selected files shown in the current list; folders are reported and skipped. */
  const filesOf = (sel: string[], entries: FileEntry[]): FileEntry[] => {
    const shown = sel.map((p) => entries.find((e) => e.path === p)).filter((e): e is FileEntry => e !== undefined);
    for (const e of shown) if (e.isDir) toast.error(t("ftp.skip_dir_upload", { name: e.name }), { toasterId: TOASTER });
    return shown.filter((e) => !e.isDir);
  };

  /** Takes each item's step in turn, then lists the pane again. */
  const passOver = async <T>(items: T[], stepOf: (item: T) => PassStep, after: AfterPass) => {
    let done = 0;
    for (const item of items) {
      const step = stepOf(item);
      const id = toast.loading(step.busy, { toasterId: TOASTER });
      log(step.busyLog, "info");
      try {
        await step.run();
        toast.success(step.done, { id, toasterId: TOASTER });
        log(step.doneLog, "success");
        done++;
      } catch (err) {
        toast.error(step.failed + errorText(err), { id, toasterId: TOASTER });
        log(step.failedLog + errorText(err), "error");
      }
    }
    void after.list.load(after.at);
    if (done > 0) after.from.setSelection([]);
  };

  /** Downloads the remote selection, or uploads the local one. */
  const transfer = async (down: boolean) => {
    const from = down ? remote : local;
    const to = down ? local : remote;
    const sel = from.selection;
    if (sel.length === 0) {
      toast.error(t(down ? "ftp.select_remote_download" : "ftp.select_local_upload"), { toasterId: TOASTER });
      return;
    }
    const files = filesOf(sel, from.entries);
    if (files.length === 0) return;
    const at = to.path;
    const failed = t(down ? "ftp.download_error" : "ftp.upload_error");
    const stepOf = ({ name, path }: FileEntry): PassStep => {
      const target = down ? downloadTarget(at, name) : remoteChild(at, name);
      return {
        busy: t(down ? "ftp.downloading" : "ftp.uploading", { name }),
        busyLog: t(down ? "ftp.downloading_log" : "ftp.uploading_log", { name, target }),
        done: t(down ? "ftp.download_success" : "ftp.upload_success", { name }),
        doneLog: t(down ? "ftp.download_success_log" : "ftp.upload_success_log", { name }),
        failed,
        failedLog: failed,
        run: () =>
          down
            ? downloadFile({ serverId, remotePath: path, localPath: target })
            : uploadFile({ serverId, localPath: path, remotePath: target }),
      };
    };
    await passOver(files, stepOf, { list: to, at, from });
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
    const stepOf = (path: string): PassStep => ({
      busy: t("ftp.deleting", { path }),
      busyLog: t("ftp.deleting_log", { path }),
      done: t("ftp.delete_success"),
      doneLog: t("ftp.delete_success_log", { path }),
      failed: "", // the toast shows the reason alone
      failedLog: t("ftp.delete_error"),
      run: () => (isRemote ? deleteRemote({ serverId, path }) : deleteLocal({ path })),
    });
    await passOver(sel, stepOf, { list: pane, at: pane.path, from: pane });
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
