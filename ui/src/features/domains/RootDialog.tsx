import { FolderOpen } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import Button from "../../components/Button";
import Modal from "../../components/Modal";
import { FIXED } from "../../i18n/fixed";
import { openDialog } from "../../native/bridge";
import { FIELD_CLASS } from "../../components/fieldClass";

/** The default site's document root. */
export default function RootDialog({
  documentRoot,
  save,
  onClose,
}: {
  documentRoot: string;
  save: (entered: string) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [entered, setEntered] = useState(documentRoot);

  const pickFolder = async () => {
    const chosen = await openDialog({
      directory: true,
      title: FIXED.domains.rootPickerTitle,
      defaultPath: entered || documentRoot,
    }).catch(() => null);
    if (typeof chosen === "string") setEntered(chosen);
  };

  const onSave = () => {
    if (!entered.trim()) return;
    onClose();
    save(entered);
  };

  return (
    <Modal
      testId="root-dialog"
      title={t("vhosts.settings")}
      footer={
        <>
          <Button tone="plain" onClick={onClose}>
            {t("vhosts.btn_cancel")}
          </Button>
          <Button data-testid="root-save" onClick={onSave}>
            {t("vhosts.btn_save_restart")}
          </Button>
        </>
      }
    >
      <label className="block space-y-1 text-sm">
        <span className="font-medium">{FIXED.domains.rootLabel}</span>
        <span className="flex gap-2">
          <input
            data-testid="root-path"
            className={`${FIELD_CLASS} font-mono`}
            value={entered}
            placeholder={FIXED.domains.rootPlaceholder}
            onChange={(e) => setEntered(e.target.value)}
          />
          <Button tone="plain" title={FIXED.domains.rootPickerTitle} onClick={() => void pickFolder()}>
            <FolderOpen size={16} />
          </Button>
        </span>
      </label>
      <p className="text-xs text-slate-500 dark:text-slate-400">{FIXED.domains.rootHelp}</p>
    </Modal>
  );
}
