// The create-database dialog of both engines.
import { useState, type ReactNode } from "react";
import toast from "react-hot-toast";
import { useTranslation } from "react-i18next";
import Button from "../../components/Button";
import DialogTitle from "../../components/DialogTitle";
import { FIELD_CLASS } from "../../components/fieldClass";
import Modal from "../../components/Modal";
import { ErrorBox, useSubmit } from "./dialogForm";

/**
 * The create-database dialog of both engines: one name field, its rule as a
 * hint, the native refusal in the dialog. `refusal` checks the name;
 * `create` answers the toast's text.
 */
export function CreateDbDialog({
  testPrefix,
  title,
  hint,
  transform = (v) => v,
  refusal,
  create,
  onClose,
  onSuccess,
}: {
  testPrefix: string;
  title: string;
  hint: ReactNode;
  transform?: (typed: string) => string;
  refusal: (name: string) => string | null;
  create: (name: string) => Promise<string>;
  onClose: () => void;
  onSuccess: () => void;
}) {
  const { t } = useTranslation();
  const [name, setName] = useState("");
  const { busy, error, setError, submit: run } = useSubmit();
  const submit = () =>
    run(name.trim() === "" ? t("database.alert_enter_name") : refusal(name), async () => {
      toast.success(await create(name));
      onSuccess();
      onClose();
    });

  return (
    <Modal
      testId={`${testPrefix}-dialog`}
      title={<DialogTitle onClose={onClose}>{title}</DialogTitle>}
      footer={
        <>
          <Button tone="plain" onClick={onClose}>
            {t("database.btn_cancel")}
          </Button>
          <Button data-testid={`${testPrefix}-submit`} busy={busy} disabled={busy || name.trim() === ""} onClick={() => void submit()}>
            {t("database.btn_create")}
          </Button>
        </>
      }
    >
      <label className="block text-sm font-medium">{t("database.table_name")}</label>
      <input
        autoFocus
        data-testid={`${testPrefix}-name`}
        className={FIELD_CLASS}
        placeholder={t("database.placeholder_new_db")}
        value={name}
        onChange={(e) => {
          setName(transform(e.target.value));
          setError("");
        }}
        onKeyDown={(e) => e.key === "Enter" && void submit()}
      />
      <p className="text-xs text-slate-500">{hint}</p>
      <ErrorBox text={error} testId={`${testPrefix}-error`} />
    </Modal>
  );
}
