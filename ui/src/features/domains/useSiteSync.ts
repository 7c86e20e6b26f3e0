// How the Domains screen stores a changed site list: saved as a whole by
// `sync_vhosts` (the list shown again as stored when that fails), then
// Apache restarted so that it reads the sites.
import { useCallback, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { useFrame } from "../../frame/context";
import { KEYS, storageSet } from "../../frame/storage";
import { FIXED } from "../../i18n/fixed";
import { skippedSitesFromAnswer } from "../../native/answers";
import { errorText } from "../../native/bridge";
import { getVhosts, syncVhosts } from "../../native/commands/vhosts";
import type { Vhost } from "../../native/types";

export interface SiteSyncDeps {
  /** The pause of Apache's restart; the frame's own when left out. */
  sleep?: (ms: number) => Promise<void>;
  /** The PHP version Apache restarts with. */
  phpVersion: string;
  documentRoot: string;
  apachePort: number;
  setSites: (list: Vhost[]) => void;
  setStatus: (text: string) => void;
  /** Shows the notice of stored sites a save left out (empty: none). */
  setNotice: (text: string) => void;
  /** Whether the screen is still shown. */
  live: RefObject<boolean>;
}

export function useSiteSync({ sleep, phpVersion, documentRoot, apachePort, setSites, setStatus, setNotice, live }: SiteSyncDeps) {
  const { t } = useTranslation();
  const [, store] = useFrame();

  /** Stops Apache, waits a second and starts it on the sites' port; the Dashboard follows. */
  const restartApache = useCallback(
    async (folder?: string) => {
      setStatus(t("vhosts.restarting_apache"));
      try {
        await store.restartService("apache", { documentRoot: folder ?? documentRoot, port: apachePort, phpVersion }, 1000, sleep);
        if (live.current) setStatus(t("vhosts.restart_success"));
      } catch (err) {
        if (live.current) setStatus(`${t("vhosts.restart_error")} ${errorText(err)}`);
      }
    },
    [t, store, sleep, phpVersion, documentRoot, apachePort, setStatus, live],
  );

  /** What is stored, after a failed save: nothing is shown that the file does not hold. */
  const reread = useCallback(
    async (fallback: Vhost[]) => {
      try {
        const list = await getVhosts();
        if (live.current) setSites(list);
      } catch {
        if (live.current) setSites(fallback);
      }
    },
    [setSites, live],
  );

  /**
   * Names the stored sites a save of `list` left out (their names break the
   * host-name rule, so they are neither in Apache's file nor in the hosts
   * file) until the next save; a save that left out none clears the notice.
   */
  const showSkipped = useCallback(
    (answer: string, list: Vhost[]) => {
      const names = skippedSitesFromAnswer(answer, list).map((i) => list[i].hostname || `#${i + 1}`);
      setNotice(names.length > 0 ? t("vhosts.skipped_sites", { sites: names.join(", ") }) : "");
    },
    [t, setNotice],
  );

  /** Saves a whole new list; true when the native side stored it. */
  const sync = useCallback(
    async (list: Vhost[], previous: Vhost[]): Promise<boolean> => {
      setNotice("");
      try {
        const answer = await syncVhosts({ vhosts: list, documentRoot, port: apachePort });
        storageSet(KEYS.lastVhostPort, String(apachePort));
        if (live.current) showSkipped(answer, list);
        return true;
      } catch (err) {
        if (live.current) setStatus(FIXED.domains.error + errorText(err));
        await reread(previous);
        return false;
      }
    },
    [documentRoot, apachePort, reread, setStatus, setNotice, showSkipped, live],
  );

  return { restartApache, sync, showSkipped };
}
