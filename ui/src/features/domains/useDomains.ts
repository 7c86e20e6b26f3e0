// The Domains screen's state and actions: the site list (saved as a whole by
// `sync_vhosts`, then Apache restarted: ./useSiteSync), the document root, and
// one public tunnel per site. Nothing of it outlives the screen.
import { useCallback, useEffect, useState } from "react";
import toast from "react-hot-toast";
import { useTranslation } from "react-i18next";
import { useFrame } from "../../frame/context";
import { localTerminalWindow, openWindow } from "../../frame/windows";
import { FIXED } from "../../i18n/fixed";
import { ask as nativeAsk, errorText } from "../../native/bridge";
import { openInOs } from "../../native/commands/host";
import { getPhpVersions } from "../../native/commands/php";
import { getActiveTunnels } from "../../native/commands/tunnels";
import { getVhosts, syncVhosts } from "../../native/commands/vhosts";
import type { Vhost } from "../../native/types";
import { useSiteSync } from "./useSiteSync";
import { useSiteTunnels } from "./useSiteTunnels";
import { useStatusLine } from "./useStatusLine";

export interface DomainsOptions {
  /** The pause of Apache's restart; the frame's own by default. */
  sleep?: (ms: number) => Promise<void>;
  now?: () => number;
  /** Yes/no question; the native dialog by default. */
  ask?: (message: string, opts: { title: string; kind: "warning" }) => Promise<boolean>;
}

export interface SiteForm {
  editingId: string | null;
  hostname: string;
  path: string;
  phpVersion: string;
}

/** The browser address of a site: the port is written unless it is 80. */
export function siteAddress(hostname: string, port: number): string {
  return `http://${hostname}${port === 80 ? "" : `:${port}`}`;
}

/** The list after the site dialog's save: the edited record changed in place, or a new one appended. */
export function withSite(list: Vhost[], form: SiteForm, newId: string): Vhost[] {
  if (form.editingId !== null) {
    return list.map((v) =>
      v.id === form.editingId ? { ...v, hostname: form.hostname, path: form.path, php_version: form.phpVersion } : v,
    );
  }
  return [...list, { id: newId, hostname: form.hostname, path: form.path, active: true, php_version: form.phpVersion }];
}

export function useDomains(options: DomainsOptions = {}) {
  const { t } = useTranslation();
  const [state, store] = useFrame();
  const sleep = options.sleep;
  const now = options.now ?? Date.now;
  const apachePort = state.services.find((s) => s.id === "apache")?.port || 80;
  const { documentRoot, selectedPhpVersion } = state;

  const [sites, setSites] = useState<Vhost[]>([]);
  const [phpVersions, setPhpVersions] = useState<string[]>([]);
  const { status, setStatus, clearStatusLater, live } = useStatusLine();
  const [notice, setNotice] = useState("");
  const { tunnels, setTunnels, tunnelBusy, toggleTunnel } = useSiteTunnels(apachePort, live);

  useEffect(() => {
    Promise.all([getVhosts(), getActiveTunnels()]).then(
      ([list, active]) => {
        if (!live.current) return;
        setSites(list);
        const shown: Record<string, string> = {};
        for (const v of list) if (Object.hasOwn(active, v.hostname)) shown[v.id] = active[v.hostname];
        setTunnels(shown);
      },
      () => {},
    );
    getPhpVersions().then(
      (list) => live.current && setPhpVersions(list),
      () => {},
    );
  }, [live, setTunnels]);

  const { restartApache, sync, showSkipped } = useSiteSync({
    sleep,
    phpVersion: selectedPhpVersion || phpVersions[0] || "",
    documentRoot,
    apachePort,
    setSites,
    setStatus,
    setNotice,
    live,
  });

  /** The site dialog's save; true when the dialog may close. */
  const saveSite = useCallback(
    async (form: SiteForm): Promise<boolean> => {
      if (!form.hostname || !form.path) {
        window.alert(t("vhosts.alert_fill_all"));
        return false;
      }
      setStatus("");
      const previous = sites;
      const list = withSite(sites, form, String(now()));
      const ok = await sync(list, previous);
      if (ok) {
        setSites(list);
        await restartApache();
      }
      clearStatusLater();
      return ok;
    },
    [t, sites, now, sync, restartApache, clearStatusLater],
  );

  /** Shows a changed list at once, saves it, and restarts Apache when stored. */
  const applyChange = useCallback(
    async (list: Vhost[]) => {
      const previous = sites;
      setSites(list);
      setStatus("");
      if (await sync(list, previous)) {
        await restartApache();
        clearStatusLater();
      }
    },
    [sites, sync, restartApache, clearStatusLater],
  );

  const toggleSite = useCallback(
    (id: string) => applyChange(sites.map((v) => (v.id === id ? { ...v, active: !v.active } : v))),
    [sites, applyChange],
  );

  const deleteSite = useCallback(
    async (site: Vhost) => {
      const ask = options.ask ?? nativeAsk;
      const yes = await ask(t("vhosts.confirm_delete", { hostname: site.hostname }), {
        title: t("vhosts.confirm_delete_title"),
        kind: "warning",
      });
      if (!yes) return;
      await applyChange(sites.filter((v) => v.hostname !== site.hostname));
    },
    [options.ask, t, sites, applyChange],
  );

  const changeDocumentRoot = useCallback(
    async (entered: string) => {
      store.onDocumentRootChange(entered);
      setStatus(FIXED.domains.rootUpdated);
      try {
        const answer = await syncVhosts({ vhosts: sites, documentRoot: entered, port: apachePort });
        if (live.current) showSkipped(answer, sites);
      } catch {
        // The restart below shows whether Apache took the new root.
      }
      await restartApache(entered);
      clearStatusLater();
    },
    [store, sites, apachePort, showSkipped, restartApache, clearStatusLater, live],
  );

  /** Opens an address or a folder with the desktop's program for it; a refusal is toasted. */
  const openTarget = useCallback(
    (target: string) => {
      openInOs({ target }).catch((err) => toast.error(t("vhosts.open_failed", { target, error: errorText(err) })));
    },
    [t],
  );

  const openTerminal = useCallback(async (site: Vhost) => {
    try {
      await openWindow(localTerminalWindow(site.id, site.path, site.hostname));
    } catch (err) {
      if (live.current) setStatus(FIXED.domains.error + errorText(err));
    }
  }, []);

  return {
    sites,
    phpVersions,
    status,
    notice,
    tunnels,
    tunnelBusy,
    apachePort,
    documentRoot,
    saveSite,
    toggleSite,
    deleteSite,
    changeDocumentRoot,
    toggleTunnel,
    openSite: (site: Vhost) => openTarget(siteAddress(site.hostname, apachePort)),
    openTarget,
    openTerminal,
    setStatus,
  };
}

export type Domains = ReturnType<typeof useDomains>;
