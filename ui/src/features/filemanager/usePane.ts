// One pane of the file manager: the folder it shows, its entries and its
// selection. The local pane remembers its folder per server.
import { useCallback, useEffect, useRef, useState } from "react";
import toast from "react-hot-toast";
import { useTranslation } from "react-i18next";
import { useLatestRead } from "../../components/useLatestRead";
import { storageSet } from "../../frame/storage";
import { FIXED } from "../../i18n/fixed";
import { errorText } from "../../native/bridge";
import { listLocalDir, listRemoteDir } from "../../native/commands/remote";
import type { FileEntry } from "../../native/types";
import { TOASTER, type Log } from "./activity";

export type Side = "local" | "remote";

export const lastLocalPathKey = (serverId: string) => `lastLocalPath_${serverId}`;

export interface PaneState {
  side: Side;
  path: string;
  /** The path as typed (in the field, or by a caller about to list it). */
  setPath: (path: string) => void;
  entries: FileEntry[];
  busy: boolean;
  selection: string[];
  setSelection: (update: string[] | ((sel: string[]) => string[])) => void;
  /**
   * Lists `path` and, once that worked, shows it. Only the latest listing
   * counts, and the path field keeps what was typed in it meanwhile.
   */
  load: (path: string) => Promise<void>;
  /** A click on an entry: the entry alone, or toggled in the selection. */
  select: (path: string, toggle: boolean) => void;
}

export function usePane(side: Side, serverId: string, log: Log): PaneState {
  const { t } = useTranslation();
  const remote = side === "remote";
  const [path, setPath] = useState(remote ? "/" : "");
  const [entries, setEntries] = useState<FileEntry[]>([]);
  const [busy, setBusy] = useState(false);
  const [selection, setSelection] = useState<string[]>([]);
  const reads = useLatestRead();
  const typed = useRef(0);
  const setTypedPath = useCallback((p: string) => {
    typed.current++;
    setPath(p);
  }, []);

  const load = useCallback(
    async (f: string) => {
      const latest = reads.begin();
      const typedBefore = typed.current;
      setBusy(true);
      log(remote ? t("ftp.reading_remote", { path: f }) : t("ftp.reading_local", { path: f || FIXED.fileManager.root }), "info");
      try {
        const listed = remote ? await listRemoteDir({ serverId, path: f }) : await listLocalDir({ path: f });
        if (!latest()) return;
        setEntries(listed);
        if (typed.current === typedBefore) setPath(f);
        if (!remote) storageSet(lastLocalPathKey(serverId), f);
      } catch (err) {
        if (!latest()) return;
        const text = t(remote ? "ftp.error_read_remote" : "ftp.error_read_local") + errorText(err);
        toast.error(text, { toasterId: TOASTER });
        log(text, "error");
      } finally {
        if (latest()) setBusy(false);
      }
    },
    [remote, serverId, log, t, reads],
  );

  const select = useCallback((p: string, toggle: boolean) => {
    setSelection((sel) => (toggle ? (sel.includes(p) ? sel.filter((x) => x !== p) : [...sel, p]) : [p]));
  }, []);

  return { side, path, setPath: setTypedPath, entries, busy, selection, setSelection, load, select };
}

/** Ctrl+A selects every entry of the active pane, except while typing in a field. */
export function useSelectAllKey(active: PaneState) {
  const { entries, setSelection } = active;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== "a") return;
      const target = e.target as HTMLElement | null;
      if (target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA")) return;
      e.preventDefault();
      setSelection(entries.map((x) => x.path));
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [entries, setSelection]);
}
