// The add/edit dialog of one server. The password field always starts empty:
// the vault never answers a stored password, and an empty field while editing
// keeps the stored one.
import { useTranslation } from "react-i18next";
import type { TextKey } from "../../i18n";
import Button from "../../components/Button";
import DialogTitle from "../../components/DialogTitle";
import Modal from "../../components/Modal";
import { FIELD_CLASS } from "../../components/fieldClass";
import { defaultPort, PROTOCOLS } from "./vault";

export interface FormFields {
  name: string;
  host: string;
  port: number;
  protocol: string;
  username: string;
  group: string;
  password: string;
}

export const NEW_FORM: FormFields = { name: "", host: "", port: 21, protocol: "ftp", username: "root", group: "", password: "" };

export default function ServerForm({
  editing,
  fields,
  groups,
  saving,
  testing,
  onChange,
  onSave,
  onTest,
  onClose,
}: {
  editing: boolean;
  fields: FormFields;
  groups: string[];
  saving: boolean;
  testing: boolean;
  onChange: (f: FormFields) => void;
  onSave: () => void;
  onTest: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const set = (patch: Partial<FormFields>) => onChange({ ...fields, ...patch });
  const label = (key: TextKey, input: React.ReactNode) => (
    <label className="block space-y-1 text-sm">
      <span className="font-medium">{t(key)}</span>
      {input}
    </label>
  );
  return (
    <Modal
      testId="server-form"
      title={
        <DialogTitle onClose={onClose} closeLabel={t("servers.btn_close")} closeTitle={t("servers.btn_close")}>
          {t(editing ? "servers.modal_edit_title" : "servers.modal_add_title")}
        </DialogTitle>
      }
      footer={
        <>
          <Button tone="plain" data-testid="server-test" disabled={testing} onClick={onTest} className="mr-auto">
            {t(testing ? "servers.btn_testing" : "servers.btn_test")}
          </Button>
          <Button tone="plain" data-testid="server-cancel" onClick={onClose}>
            {t("servers.btn_cancel")}
          </Button>
          <Button data-testid="server-save" disabled={saving} onClick={onSave}>
            {t(saving ? "servers.btn_saving" : "servers.btn_save")}
          </Button>
        </>
      }
    >
      {label(
        "servers.modal_name",
        <input data-testid="server-name" className={FIELD_CLASS} value={fields.name} placeholder={t("servers.modal_name_ph")} onChange={(e) => set({ name: e.target.value })} />,
      )}
      {label(
        "servers.modal_group",
        <select data-testid="server-group" className={FIELD_CLASS} value={fields.group} onChange={(e) => set({ group: e.target.value })}>
          <option value="">{t("servers.group_ungrouped")}</option>
          {groups.map((g) => (
            <option key={g} value={g}>
              {g}
            </option>
          ))}
        </select>,
      )}
      <div className="grid grid-cols-2 gap-4">
        {label(
          "servers.modal_protocol",
          <select
            data-testid="server-protocol"
            className={FIELD_CLASS}
            value={fields.protocol}
            onChange={(e) => {
              const protocol = e.target.value;
              set(editing ? { protocol } : { protocol, port: defaultPort(protocol) });
            }}
          >
            {PROTOCOLS.map((p) => (
              <option key={p} value={p}>
                {p.toUpperCase()}
              </option>
            ))}
          </select>,
        )}
        {label(
          "servers.modal_port",
          <input
            data-testid="server-port"
            type="number"
            className={FIELD_CLASS}
            value={Number.isNaN(fields.port) ? "" : fields.port}
            onChange={(e) => set({ port: parseInt(e.target.value, 10) })}
          />,
        )}
      </div>
      {label(
        "servers.modal_host",
        <input data-testid="server-host" className={FIELD_CLASS} value={fields.host} placeholder={t("servers.modal_host_ph")} onChange={(e) => set({ host: e.target.value })} />,
      )}
      {label(
        "servers.modal_username",
        <input data-testid="server-username" className={FIELD_CLASS} value={fields.username} onChange={(e) => set({ username: e.target.value })} />,
      )}
      {label(
        "servers.modal_password",
        <input
          data-testid="server-password"
          type="password"
          autoComplete="new-password"
          className={FIELD_CLASS}
          value={fields.password}
          placeholder={t(editing ? "servers.modal_password_ph_edit" : "servers.modal_password_ph_new")}
          onChange={(e) => set({ password: e.target.value })}
        />,
      )}
    </Modal>
  );
}
