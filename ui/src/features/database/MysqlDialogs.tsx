// The MySQL page's dialogs: create a database, set the root password, rename.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import Button from "../../components/Button";
import DialogTitle from "../../components/DialogTitle";
import { FIELD_CLASS } from "../../components/fieldClass";
import Modal from "../../components/Modal";
import { FIXED } from "../../i18n/fixed";
import { ask, errorText, message } from "../../native/bridge";
import { changePassword, createDatabase, forceResetMysqlPassword } from "../../native/commands/db_admin";
import { CreateDbDialog } from "./CreateDbDialog";

const F = FIXED.database;

const NAME_RULE = /^[a-zA-Z0-9_.-]+$/;

export function CreateDatabaseDialog({
  mysqlVersion,
  onClose,
  onSuccess,
}: {
  mysqlVersion: string;
  onClose: () => void;
  onSuccess: () => void;
}) {
  const { t } = useTranslation();
  return (
    <CreateDbDialog
      testPrefix="create-db"
      title={t("database.btn_create")}
      hint={`* ${t("database.alert_invalid_name")}${F.createHintRange}`}
      refusal={(name) => (NAME_RULE.test(name) ? null : t("database.alert_invalid_name") + F.invalidNameRange)}
      create={async (name) => String(await createDatabase({ version: mysqlVersion, dbName: name }))}
      onClose={onClose}
      onSuccess={onSuccess}
    />
  );
}

/**
 * The root password of the version. The native side stops our running
 * server for the reset and starts it again; `onDone` lets the frame read the
 * servers' state afterwards.
 */
export function RootPasswordDialog({ version, onClose, onDone }: { version: string; onClose: () => void; onDone: () => void }) {
  const { t } = useTranslation();
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);

  /** Runs one password command; the answer or the error shows in a message box. */
  const run = async (call: () => Promise<string>, afterSuccess: () => void) => {
    setBusy(true);
    try {
      await message(String(await call()), { title: t("database.notice"), kind: "info" });
      afterSuccess();
      onClose();
    } catch (err) {
      await message(errorText(err), { title: t("database.error_mysql"), kind: "error" });
    } finally {
      setBusy(false);
      onDone();
    }
  };

  const confirmChange = () => {
    if (busy || password === "") return;
    void run(() => changePassword({ version, newPassword: password }), () => setPassword(""));
  };

  // The empty password whatever the field holds.
  const forceReset = async () => {
    const yes = await ask(t("database.confirm_force_reset_msg"), { title: t("database.confirm_force_reset_title"), kind: "warning" });
    if (yes) await run(() => forceResetMysqlPassword({ version, newPassword: "" }), () => {});
  };

  return (
    <Modal
      testId="root-password-dialog"
      title={<DialogTitle onClose={onClose}>{t("database.modal_root_pass_title")}</DialogTitle>}
      footer={
        <>
          <Button tone="plain" onClick={onClose}>
            {t("database.btn_cancel")}
          </Button>
          <Button data-testid="root-password-submit" busy={busy} disabled={busy || password === ""} onClick={confirmChange}>
            {busy ? t("database.btn_processing") : t("database.btn_confirm_change")}
          </Button>
        </>
      }
    >
      <p className="text-sm text-slate-600 dark:text-slate-300">
        {t("database.modal_root_pass_desc_1")}
        <code className="rounded bg-slate-100 px-1 font-mono dark:bg-slate-700">{F.rootAccount}</code>
        {t("database.modal_root_pass_desc_2")}
      </p>
      <button type="button" data-testid="root-password-force" className="text-left text-sm text-indigo-600 underline" onClick={() => void forceReset()}>
        {t("database.modal_root_pass_force")}
      </button>
      <label className="block text-sm font-medium">{t("database.modal_root_pass_new")}</label>
      <input
        autoFocus
        type="password"
        data-testid="root-password-field"
        className={FIELD_CLASS}
        placeholder={F.passwordPlaceholder}
        value={password}
        onChange={(e) => setPassword(e.target.value)}
      />
    </Modal>
  );
}

export function RenameDatabaseDialog({
  oldName,
  busy,
  onClose,
  onConfirm,
}: {
  oldName: string;
  busy: boolean;
  onClose: () => void;
  onConfirm: (newName: string) => void;
}) {
  const { t } = useTranslation();
  const [newName, setNewName] = useState(oldName);
  const blocked = busy || newName === "" || newName === oldName;
  const confirm = () => {
    if (busy || newName.trim() === "" || newName === oldName) return;
    onConfirm(newName);
  };
  return (
    <Modal
      testId="rename-db-dialog"
      title={<DialogTitle onClose={onClose}>{F.renameTitle}</DialogTitle>}
      footer={
        <>
          <Button tone="plain" onClick={onClose}>
            {t("database.btn_cancel")}
          </Button>
          <Button data-testid="rename-db-submit" busy={busy} disabled={blocked} onClick={confirm}>
            {busy ? t("database.btn_processing") : F.renameConfirm}
          </Button>
        </>
      }
    >
      <p className="text-sm text-slate-600 dark:text-slate-300">
        {F.renameIntro}
        <b>{oldName}</b>
        {F.renameNote}
      </p>
      <label className="block text-sm font-medium">{F.renameLabel}</label>
      <input
        autoFocus
        data-testid="rename-db-name"
        className={FIELD_CLASS}
        placeholder={F.renamePlaceholder}
        value={newName}
        onChange={(e) => setNewName(e.target.value)}
        onKeyDown={(e) => e.key === "Enter" && confirm()}
      />
    </Modal>
  );
}
