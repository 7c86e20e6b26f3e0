// The vault as the screen sees it: servers and groups (passwords answered as
// null), reloaded after every change, and the changes that need no dialog.
import { useCallback, useEffect, useState } from "react";
import toast from "react-hot-toast";
import { useTranslation } from "react-i18next";
import { reportError } from "../../frame/reportError";
import { ftpClientWindow, openWindow, sshTerminalWindow } from "../../frame/windows";
import { ask, errorText } from "../../native/bridge";
import { deleteGroup, deleteServer, getServerConfig } from "../../native/commands/vault";
import type { ServerCredential } from "../../native/types";

export const TOASTER = "servers";

export const ok = (text: string) => toast.success(text, { toasterId: TOASTER });
export const fail = (text: string) => toast.error(text, { toasterId: TOASTER });

export function useServerVault() {
  const { t } = useTranslation();
  const [servers, setServers] = useState<ServerCredential[]>([]);
  const [groups, setGroups] = useState<string[]>([]);

  const reload = useCallback(async () => {
    try {
      const cfg = await getServerConfig();
      setServers(cfg?.servers ?? []);
      setGroups(cfg?.groups ?? []);
      if (cfg?.setAside) {
        toast.error(t("servers.vault_set_aside", { path: cfg.setAside }), { toasterId: TOASTER, duration: Infinity });
      }
    } catch (err) {
      reportError(err);
      fail(t("servers.error_load"));
    }
  }, [t]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const removeServer = async (s: ServerCredential) => {
    const yes = await ask(t("servers.confirm_delete", { serverName: s.name }), { title: t("servers.confirm_delete_title"), kind: "warning" }).catch(
      () => false,
    );
    if (!yes) return;
    try {
      await deleteServer({ id: s.id });
      ok(t("servers.toast_deleted"));
      void reload();
    } catch (err) {
      fail(errorText(err));
    }
  };

  const removeGroup = async (name: string) => {
    const yes = await ask(t("servers.confirm_delete_group", { groupName: name }), { title: t("servers.confirm_delete_title"), kind: "warning" }).catch(
      () => false,
    );
    if (!yes) return;
    try {
      await deleteGroup({ name });
      ok(t("servers.delete_group_success"));
      void reload();
    } catch (err) {
      fail(errorText(err));
    }
  };

  /** The SSH terminal or the file manager of a server, by its protocol. */
  const openServer = (s: ServerCredential) => {
    const ssh = s.protocol === "ssh";
    const win = ssh ? sshTerminalWindow(s.id, s.name, s.host) : ftpClientWindow(s.id, s.name, s.host);
    openWindow(win).catch((err) => reportError(t(ssh ? "servers.error_ssh" : "servers.error_ftp") + errorText(err)));
  };

  return { servers, groups, reload, removeServer, removeGroup, openServer };
}
