// The vault screen's small dialogs: a group name (create or rename) and the
// master password of an export or import.
import { useTranslation } from "react-i18next";
import Button from "../../components/Button";
import Modal from "../../components/Modal";
import { FIELD_CLASS } from "../../components/fieldClass";
import DialogTitle from "../../components/DialogTitle";

/** Create (`from` null) or rename (`from` the current name) a group. */
export function GroupDialog({
  from,
  text,
  onText,
  onConfirm,
  onCancel,
}: {
  from: string | null;
  text: string;
  onText: (v: string) => void;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  const name = text.trim();
  const ready = name !== "" && name !== from;
  return (
    <Modal
      testId="group-dialog"
      title={t(from === null ? "servers.prompt_new_group" : "servers.prompt_rename_group")}
      footer={
        <>
          <Button tone="plain" data-testid="group-cancel" onClick={onCancel}>
            {t("servers.btn_cancel")}
          </Button>
          <Button data-testid="group-confirm" disabled={!ready} onClick={onConfirm}>
            {t("servers.btn_confirm")}
          </Button>
        </>
      }
    >
      <p className="text-sm text-slate-500 dark:text-slate-400">
        {t(from === null ? "servers.modal_group_desc" : "servers.modal_rename_group_desc")}
      </p>
      <label className="block space-y-1 text-sm">
        {from === null && <span className="font-medium">{t("servers.modal_group_name_label")}</span>}
        <input
          data-testid="group-name"
          autoFocus
          className={FIELD_CLASS}
          value={text}
          placeholder={from === null ? t("servers.prompt_new_group_ph") : undefined}
          onChange={(e) => onText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && ready) onConfirm();
          }}
        />
      </label>
    </Modal>
  );
}

export function MasterPasswordDialog({
  mode,
  password,
  onPassword,
  onConfirm,
  onClose,
}: {
  mode: "export" | "import";
  password: string;
  onPassword: (v: string) => void;
  onConfirm: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const exporting = mode === "export";
  return (
    <Modal
      testId="master-dialog"
      title={
        <DialogTitle onClose={onClose} closeLabel={t("servers.btn_close")} closeTitle={t("servers.btn_close")} closeTestId="master-close">
          {t(exporting ? "servers.modal_master_pass_title" : "servers.modal_import_master_pass_title")}
        </DialogTitle>
      }
      footer={
        <Button data-testid="master-confirm" onClick={onConfirm}>
          {t("servers.btn_confirm")}
        </Button>
      }
    >
      <p className="text-sm text-slate-500 dark:text-slate-400">
        {t(exporting ? "servers.modal_master_pass_label" : "servers.modal_import_master_pass_desc")}
      </p>
      <input
        data-testid="master-password"
        type="password"
        autoComplete="off"
        autoFocus
        className={FIELD_CLASS}
        value={password}
        placeholder={t("servers.modal_master_pass_ph")}
        onChange={(e) => onPassword(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") onConfirm();
        }}
      />
    </Modal>
  );
}
