// The state and the confirm steps of the vault's three dialogs: the server
// form, the group name, and the master password of an export or import.
import { useState } from "react";
import toast from "react-hot-toast";
import { useTranslation } from "react-i18next";
import { FIXED } from "../../i18n/fixed";
import { errorText, openOne, saveDialog } from "../../native/bridge";
import { testServerConnection } from "../../native/commands/remote";
import {
  addGroup,
  addServer,
  exportServersEncrypted,
  importServersEncrypted,
  readTextFile,
  renameGroup,
  updateServer,
  writeTextFile,
} from "../../native/commands/vault";
import type { ServerCredential } from "../../native/types";
import { NEW_FORM, type FormFields } from "./ServerForm";
import { fail, ok, TOASTER } from "./useServerVault";
import { exportFileName } from "./vault";

const JSON_FILTERS = [{ name: FIXED.servers.jsonFilter, extensions: ["json"] }];

type Reload = () => Promise<void>;

export function useServerFormDialog(reload: Reload) {
  const { t } = useTranslation();
  const [form, setForm] = useState<{ editing: ServerCredential | null; fields: FormFields } | null>(null);
  const [saving, setSaving] = useState(false);
  const [testing, setTesting] = useState(false);

  const openNew = () => setForm({ editing: null, fields: { ...NEW_FORM } });
  const openEdit = (s: ServerCredential) =>
    setForm({
      editing: s,
      fields: { name: s.name, host: s.host, port: s.port, protocol: s.protocol, username: s.username, group: s.group ?? "", password: "" },
    });
  const setFields = (fields: FormFields) => setForm((f) => (f ? { ...f, fields } : f));
  const close = () => setForm(null);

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

  return { form, saving, testing, openNew, openEdit, setFields, close, save, test };
}

/** A new group (`from` null) or a new name for the group `from`. */
export function useGroupDialog(reload: Reload) {
  const { t } = useTranslation();
  const [dialog, setDialog] = useState<{ from: string | null; text: string } | null>(null);

  const openNew = () => setDialog({ from: null, text: "" });
  const openRename = (from: string) => setDialog({ from, text: from });
  const setText = (text: string) => setDialog((g) => (g ? { ...g, text } : g));
  const close = () => setDialog(null);

  const confirm = async () => {
    if (!dialog) return;
    const name = dialog.text.trim();
    const from = dialog.from;
    if (!name || name === from) return;
    try {
      if (from === null) {
        await addGroup({ name });
        ok(t("servers.add_group_success"));
      } else {
        await renameGroup({ oldGroupName: from, newGroupName: name });
        ok(t("servers.rename_group_success"));
      }
      setDialog(null);
      void reload();
    } catch (err) {
      fail(errorText(err));
    }
  };

  return { dialog, openNew, openRename, setText, close, confirm };
}

interface MasterState {
  mode: "export" | "import";
  password: string;
  /** The server whose name the export file proposes; null for the whole vault. */
  source: ServerCredential | null;
  importPath: string | null;
}

/** Export seals the whole vault under a master password; import opens such a file. */
export function useMasterDialog(reload: Reload) {
  const { t } = useTranslation();
  const [master, setMaster] = useState<MasterState | null>(null);

  const startExport = (source: ServerCredential | null) => setMaster({ mode: "export", password: "", source, importPath: null });
  const setPassword = (password: string) => setMaster((m) => (m ? { ...m, password } : m));
  const close = () => setMaster(null);

  const startImport = async () => {
    try {
      const path = await openOne({ filters: JSON_FILTERS });
      if (!path) return;
      setMaster({ mode: "import", password: "", source: null, importPath: path });
    } catch (err) {
      fail(t("servers.import_error") + errorText(err));
    }
  };

  const confirm = async () => {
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

  return { master, startExport, startImport, setPassword, close, confirm };
}
