import { FolderOpen } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import Button from "../../components/Button";
import { FIELD_CLASS } from "../../components/fieldClass";
import Modal from "../../components/Modal";
import { FIXED } from "../../i18n/fixed";
import { openDialog } from "../../native/bridge";
import { isErrorStatus } from "./StatusBar";
import type { SiteForm } from "./useDomains";

/** The add/edit dialog of one site. `save` answers whether the dialog may close. */
export default function SiteDialog({
  initial,
  phpVersions,
  status,
  save,
  onClose,
}: {
  initial: SiteForm;
  phpVersions: string[];
  status: string;
  save: (form: SiteForm) => Promise<boolean>;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [form, setForm] = useState(initial);
  const [saving, setSaving] = useState(false);
  const [tried, setTried] = useState(false);
  const set = (patch: Partial<SiteForm>) => setForm((f) => ({ ...f, ...patch }));

  const pickFolder = async () => {
    const chosen = await openDialog({ directory: true, title: t("vhosts.select_folder_title") }).catch(() => null);
    if (typeof chosen === "string") set({ path: chosen });
  };

  const onSave = async () => {
    if (saving) return;
    setSaving(true);
    setTried(true);
    try {
      if (await save(form)) onClose();
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal
      testId="site-dialog"
      title={form.editingId !== null ? t("vhosts.modal_edit_title") : t("vhosts.modal_add_title")}
      footer={
        <>
          <Button tone="plain" data-testid="site-cancel" onClick={onClose}>
            {t("vhosts.btn_cancel")}
          </Button>
          <Button data-testid="site-save" disabled={saving} busy={saving} onClick={() => void onSave()}>
            {saving ? t("vhosts.btn_saving") : t("vhosts.btn_save")}
          </Button>
        </>
      }
    >
      <label className="block space-y-1 text-sm">
        <span className="font-medium">{t("vhosts.modal_domain")}</span>
        <input
          data-testid="site-hostname"
          className={FIELD_CLASS}
          value={form.hostname}
          placeholder={FIXED.domains.hostPlaceholder}
          onChange={(e) => set({ hostname: e.target.value })}
        />
      </label>
      <label className="block space-y-1 text-sm">
        <span className="font-medium">{t("vhosts.modal_php_version")}</span>
        <select
          data-testid="site-php"
          className={`select-field ${FIELD_CLASS}`}
          value={form.phpVersion}
          onChange={(e) => set({ phpVersion: e.target.value })}
        >
          <option value="">{t("vhosts.modal_php_default")}</option>
          {phpVersions.map((v) => (
            <option key={v} value={v}>
              {FIXED.domains.php + v}
            </option>
          ))}
        </select>
      </label>
      <label className="block space-y-1 text-sm">
        <span className="font-medium">{t("vhosts.modal_path")}</span>
        <span className="flex gap-2">
          <input
            data-testid="site-path"
            className={`${FIELD_CLASS} font-mono`}
            value={form.path}
            placeholder={FIXED.domains.pathPlaceholder}
            onChange={(e) => set({ path: e.target.value })}
          />
          <Button tone="plain" data-testid="site-pick-folder" title={t("vhosts.select_folder_title")} onClick={() => void pickFolder()}>
            <FolderOpen size={16} />
          </Button>
        </span>
      </label>
      {tried && !saving && isErrorStatus(status) && (
        <div className="rounded-lg bg-amber-50 px-3 py-2 text-sm text-amber-800 dark:bg-amber-900/40 dark:text-amber-200" data-testid="site-error">
          {status}
        </div>
      )}
    </Modal>
  );
}
