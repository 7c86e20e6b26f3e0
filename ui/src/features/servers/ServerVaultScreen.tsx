// The server vault: servers under their groups, the server form, group
// dialogs, encrypted export and import, and the windows a server opens in.
// Passwords never reach this screen: the vault answers them as null.
import {
  ChevronDown,
  ChevronRight,
  Download,
  Folder,
  FolderOpen,
  FolderPlus,
  MoreVertical,
  Pencil,
  Plus,
  Server,
  SquareTerminal,
  Trash2,
  Upload,
} from "lucide-react";
import { Fragment, useCallback, useEffect, useState, type ReactNode } from "react";
import toast, { Toaster } from "react-hot-toast";
import { useTranslation } from "react-i18next";
import { reportError } from "../../frame/reportError";
import { ftpClientWindow, openWindow, sshTerminalWindow } from "../../frame/windows";
import Button from "../../components/Button";
import Card from "../../components/Card";
import IconButton from "../../components/IconButton";
import { useDismissOnClick } from "../../components/useDismissOnClick";
import { BadgeHeading } from "../../components/ScreenHeading";
import { FIXED } from "../../i18n/fixed";
import { ask, errorText, openOne, saveDialog } from "../../native/bridge";
import { testServerConnection } from "../../native/commands/remote";
import {
  addGroup,
  addServer,
  deleteGroup,
  deleteServer,
  exportServersEncrypted,
  getServerConfig,
  importServersEncrypted,
  readTextFile,
  renameGroup,
  updateServer,
  writeTextFile,
} from "../../native/commands/vault";
import type { ServerCredential } from "../../native/types";
import { GroupDialog, MasterPasswordDialog } from "./Dialogs";
import ServerForm, { NEW_FORM, type FormFields } from "./ServerForm";
import { exportFileName, maskUsername, sectionsOf, type Section } from "./vault";

export const TOASTER = "servers";
const JSON_FILTERS = [{ name: FIXED.servers.jsonFilter, extensions: ["json"] }];

const ok = (text: string) => toast.success(text, { toasterId: TOASTER });
const fail = (text: string) => toast.error(text, { toasterId: TOASTER });

interface MasterState {
  mode: "export" | "import";
  password: string;
  source: ServerCredential | null;
  importPath: string | null;
}


export default function ServerVaultScreen() {
  const { t } = useTranslation();
  const [servers, setServers] = useState<ServerCredential[]>([]);
  const [groups, setGroups] = useState<string[]>([]);
  const [collapsed, setCollapsed] = useState<Record<string, boolean>>({});
  const [menuGroup, setMenuGroup] = useState<string | null>(null);
  const [form, setForm] = useState<{ editing: ServerCredential | null; fields: FormFields } | null>(null);
  const [saving, setSaving] = useState(false);
  const [testing, setTesting] = useState(false);
  const [groupDialog, setGroupDialog] = useState<{ from: string | null; text: string } | null>(null);
  const [master, setMaster] = useState<MasterState | null>(null);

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

  useDismissOnClick(menuGroup !== null, () => setMenuGroup(null));

  // ---- servers ----

  const openNew = () => setForm({ editing: null, fields: { ...NEW_FORM } });
  const openEdit = (s: ServerCredential) =>
    setForm({
      editing: s,
      fields: { name: s.name, host: s.host, port: s.port, protocol: s.protocol, username: s.username, group: s.group ?? "", password: "" },
    });

  const save = async () => {
    if (!form) return;
    const f = form.fields;
    if (!f.name || !f.host || !f.username) {
      fail(t("servers.alert_missing_info"));
      return;
    }
    setSaving(true);
    const common = { name: f.name, host: f.host, port: f.port, protocol: f.protocol, username: f.username, ...(f.group ? { group: f.group } : {}) };
    try {
      if (form.editing) {
        await updateServer({ id: form.editing.id, ...common, ...(f.password ? { password: f.password } : {}) });
        ok(t("servers.update_success"));
      } else {
        await addServer({ server: { id: "", ...common, password: f.password } });
        ok(t("servers.add_success"));
      }
      setForm(null);
      void reload();
    } catch (err) {
      fail(errorText(err));
    } finally {
      setSaving(false);
    }
  };

  const test = async () => {
    if (!form) return;
    const f = form.fields;
    if (!f.host || !f.username) {
      fail(t("servers.alert_test_missing_info"));
      return;
    }
    setTesting(true);
    const id = toast.loading(t("servers.toast_testing"), { toasterId: TOASTER });
    try {
      const answer = await testServerConnection({
        ...(form.editing ? { id: form.editing.id } : {}),
        host: f.host,
        port: f.port,
        protocol: f.protocol,
        username: f.username,
        ...(f.password ? { password: f.password } : {}),
      });
      toast.success(String(answer), { id, toasterId: TOASTER });
    } catch (err) {
      toast.error(t("servers.toast_test_fail") + errorText(err), { id, toasterId: TOASTER, duration: 5000 });
    } finally {
      setTesting(false);
    }
  };

  const remove = async (s: ServerCredential) => {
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

  const open = (s: ServerCredential) => {
    const ssh = s.protocol === "ssh";
    const spec = ssh ? sshTerminalWindow(s.id, s.name, s.host) : ftpClientWindow(s.id, s.name, s.host);
    openWindow(spec).catch((err) => reportError(t(ssh ? "servers.error_ssh" : "servers.error_ftp") + errorText(err)));
  };

  // ---- groups ----

  const confirmGroup = async () => {
    if (!groupDialog) return;
    const name = groupDialog.text.trim();
    const from = groupDialog.from;
    if (!name || name === from) return;
    try {
      if (from === null) {
        await addGroup({ name });
        ok(t("servers.add_group_success"));
      } else {
        await renameGroup({ oldGroupName: from, newGroupName: name });
        ok(t("servers.rename_group_success"));
      }
      setGroupDialog(null);
      void reload();
    } catch (err) {
      fail(errorText(err));
    }
  };

  const removeGroup = async (name: string) => {
    setMenuGroup(null);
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

  // ---- export and import ----

  const startImport = async () => {
    try {
      const path = await openOne({ filters: JSON_FILTERS });
      if (!path) return;
      setMaster({ mode: "import", password: "", source: null, importPath: path });
    } catch (err) {
      fail(t("servers.import_error") + errorText(err));
    }
  };

  const confirmMaster = async () => {
    if (!master) return;
    const { mode, password, source, importPath } = master;
    if (!password) {
      if (mode === "export") fail(t("servers.modal_master_pass_label"));
      return;
    }
    setMaster(null);
    if (mode === "export") {
      try {
        const sealed = await exportServersEncrypted({ password });
        const path = await saveDialog({ filters: JSON_FILTERS, defaultPath: exportFileName(source) });
        if (!path) return;
        await writeTextFile({ path, content: sealed });
        ok(t("servers.update_success"));
      } catch (err) {
        fail(errorText(err));
      }
      return;
    }
    try {
      const data = await readTextFile({ path: importPath ?? "" });
      const answer = await importServersEncrypted({ encryptedData: data, password });
      ok(String(answer));
      void reload();
    } catch (err) {
      fail(t("servers.import_error") + errorText(err));
    }
  };

  // ---- list ----

  const sections = sectionsOf(servers, groups);
  const headerRow = (sec: Section) => {
    const key = sec.group ?? "";
    const label = sec.group ?? t("servers.group_ungrouped");
    const isCollapsed = Boolean(collapsed[key]);
    return (
      <tr
        key={`h:${key}`}
        data-section={label}
        className="cursor-pointer bg-slate-50 hover:bg-slate-100 dark:bg-slate-900/40 dark:hover:bg-slate-900/70"
        onClick={() => setCollapsed((c) => ({ ...c, [key]: !c[key] }))}
      >
        <td colSpan={5} className="px-4 py-2">
          <div className="flex items-center gap-2 text-sm font-semibold">
            {isCollapsed ? <ChevronRight size={16} /> : <ChevronDown size={16} />}
            {isCollapsed ? <Folder size={16} className="text-amber-500" /> : <FolderOpen size={16} className="text-amber-500" />}
            <span data-testid="section-name">{label}</span>
            <span className="rounded-full bg-slate-200 px-2 text-xs text-slate-600 dark:bg-slate-700 dark:text-slate-300" data-testid="section-count">
              {sec.servers.length}
            </span>
            {sec.group !== null && (
              <span className="relative ml-auto">
                <button
                  type="button"
                  data-action="group-menu"
                  className="rounded-md p-1 text-slate-500 hover:bg-slate-200 dark:hover:bg-slate-700"
                  onClick={(e) => {
                    e.stopPropagation();
                    setMenuGroup((g) => (g === sec.group ? null : sec.group));
                  }}
                >
                  <MoreVertical size={16} />
                </button>
                {menuGroup === sec.group && (
                  <div
                    data-testid="group-menu"
                    className="absolute right-0 z-20 mt-1 w-44 rounded-lg border border-slate-200 bg-white py-1 text-sm font-normal shadow-lg dark:border-slate-700 dark:bg-slate-800"
                    onClick={(e) => e.stopPropagation()}
                  >
                    <button
                      type="button"
                      data-action="rename-group"
                      className="flex w-full items-center gap-2 px-3 py-2 text-left hover:bg-slate-100 dark:hover:bg-slate-700"
                      onClick={() => {
                        setMenuGroup(null);
                        setGroupDialog({ from: sec.group, text: sec.group ?? "" });
                      }}
                    >
                      <Pencil size={14} />
                      {t("servers.btn_rename_group")}
                    </button>
                    <button
                      type="button"
                      data-action="delete-group"
                      className="flex w-full items-center gap-2 px-3 py-2 text-left text-red-600 hover:bg-red-50 dark:hover:bg-red-900/30"
                      onClick={() => void removeGroup(sec.group!)}
                    >
                      <Trash2 size={14} />
                      {t("servers.btn_delete_group")}
                    </button>
                  </div>
                )}
              </span>
            )}
          </div>
        </td>
      </tr>
    );
  };

  const serverRow = (s: ServerCredential, i: number) => (
    <tr key={`${s.id}:${i}`} data-server={s.name} className="border-t border-slate-100 text-sm dark:border-slate-700/60">
      <td className="px-4 py-2 pl-10 font-medium">{s.name}</td>
      <td className="px-4 py-2 font-mono text-xs">
        {s.host}:{s.port}
      </td>
      <td className="px-4 py-2">
        <span className="rounded bg-indigo-100 px-2 py-0.5 text-xs font-semibold text-indigo-700 dark:bg-indigo-900/40 dark:text-indigo-300">
          {s.protocol.toUpperCase()}
        </span>
      </td>
      <td className="px-4 py-2" data-testid="server-user">
        {maskUsername(s.username)}
      </td>
      <td className="px-4 py-2">
        <div className="flex items-center gap-1">
          {s.protocol === "ssh" ? (
            <IconButton title={t("servers.tooltip_ssh")} action="open-ssh" onClick={() => open(s)}>
              <SquareTerminal size={16} />
            </IconButton>
          ) : (
            <IconButton title={t("servers.tooltip_ftp")} action="open-ftp" onClick={() => open(s)}>
              <FolderOpen size={16} />
            </IconButton>
          )}
          <IconButton title={t("servers.tooltip_export")} action="export" onClick={() => setMaster({ mode: "export", password: "", source: s, importPath: null })}>
            <Upload size={16} />
          </IconButton>
          <IconButton title={t("servers.tooltip_edit")} action="edit" onClick={() => openEdit(s)}>
            <Pencil size={16} />
          </IconButton>
          <IconButton title={t("servers.tooltip_delete")} action="delete" onClick={() => void remove(s)}>
            <Trash2 size={16} />
          </IconButton>
        </div>
      </td>
    </tr>
  );

  const headerButton = (title: string, action: string, icon: ReactNode, onClick: () => void) => (
    <Button tone="plain" title={title} aria-label={title} data-action={action} onClick={onClick} className="px-3">
      {icon}
    </Button>
  );

  return (
    <div className="space-y-6" data-testid="server-vault">
      <Card className="flex flex-wrap items-start justify-between gap-4">
        <BadgeHeading
          icon={<Server size={24} />}
          badgeClass="bg-indigo-100 text-indigo-600 dark:bg-indigo-900/40 dark:text-indigo-300"
          title={t("servers.title")}
        >
          {t("servers.description")}
        </BadgeHeading>
        <div className="flex items-center gap-2">
          {headerButton(t("servers.btn_import"), "import", <Download size={18} />, () => void startImport())}
          {headerButton(t("servers.btn_export_all"), "export-all", <Upload size={18} />, () =>
            setMaster({ mode: "export", password: "", source: null, importPath: null }),
          )}
          {headerButton(t("servers.btn_create_group"), "create-group", <FolderPlus size={18} />, () => setGroupDialog({ from: null, text: "" }))}
          <Button data-action="add-server" icon={<Plus size={18} />} onClick={openNew}>
            {t("servers.add_server")}
          </Button>
        </div>
      </Card>

      <Card className="overflow-visible p-0">
        <table className="w-full">
          <thead>
            <tr className="border-b border-slate-200 text-left text-xs uppercase tracking-wide text-slate-500 dark:border-slate-700 dark:text-slate-400">
              <th className="px-4 py-3">{t("servers.table_name")}</th>
              <th className="px-4 py-3">{t("servers.table_host")}</th>
              <th className="px-4 py-3">{t("servers.table_protocol")}</th>
              <th className="px-4 py-3">{t("servers.table_username")}</th>
              <th className="px-4 py-3">{t("servers.table_actions")}</th>
            </tr>
          </thead>
          <tbody data-testid="server-table">
            {sections.map((sec) => (
              <Fragment key={`s:${sec.group ?? ""}`}>
                {headerRow(sec)}
                {!collapsed[sec.group ?? ""] &&
                  (sec.servers.length === 0 ? (
                    <tr>
                      <td colSpan={5} className="px-4 py-3 pl-10 text-sm italic text-slate-400" data-testid="empty-group">
                        {FIXED.servers.emptyGroup}
                      </td>
                    </tr>
                  ) : (
                    sec.servers.map(serverRow)
                  ))}
              </Fragment>
            ))}
            {servers.length === 0 && (
              <tr>
                <td colSpan={5} className="px-4 py-8 text-center text-sm text-slate-500" data-testid="empty-list">
                  {t("servers.empty_list")}
                </td>
              </tr>
            )}
          </tbody>
        </table>
      </Card>

      {form && (
        <ServerForm
          editing={form.editing !== null}
          fields={form.fields}
          groups={groups}
          saving={saving}
          testing={testing}
          onChange={(fields) => setForm((f) => (f ? { ...f, fields } : f))}
          onSave={() => void save()}
          onTest={() => void test()}
          onClose={() => setForm(null)}
        />
      )}
      {groupDialog && (
        <GroupDialog
          from={groupDialog.from}
          text={groupDialog.text}
          onText={(text) => setGroupDialog((g) => (g ? { ...g, text } : g))}
          onConfirm={() => void confirmGroup()}
          onCancel={() => setGroupDialog(null)}
        />
      )}
      {master && (
        <MasterPasswordDialog
          mode={master.mode}
          password={master.password}
          onPassword={(password) => setMaster((m) => (m ? { ...m, password } : m))}
          onConfirm={() => void confirmMaster()}
          onClose={() => setMaster(null)}
        />
      )}
      <Toaster toasterId={TOASTER} position="top-center" />
    </div>
  );
}
