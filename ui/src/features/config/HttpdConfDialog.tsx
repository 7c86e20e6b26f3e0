// Apache's httpd.conf in the configuration editor, opened from the Domains
// screen's header.
import { useTranslation } from "react-i18next";
import Button from "../../components/Button";
import Modal from "../../components/Modal";
import { useFlash } from "../../components/useFlash";
import ConfigEditor from "./ConfigEditor";
import { useConfigFile } from "./useConfigFile";

export const HTTPD_CONF_LABEL = "binaries/apache-win/conf/httpd.conf";

export default function HttpdConfDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const flash = useFlash();
  const file = useConfigFile(
    "httpd_conf",
    "",
    true,
    { errorRead: t("config.error_read_file"), saveSuccess: t("config.save_success"), errorSave: t("config.error_save") },
    flash,
  );
  return (
    <Modal
      wide
      testId="httpd-conf-dialog"
      title={t("config.httpd_title")}
      footer={
        <Button tone="plain" data-testid="httpd-conf-close" onClick={onClose}>
          {t("config.close")}
        </Button>
      }
    >
      <p className="mb-3 text-sm text-slate-500 dark:text-slate-400">{t("config.httpd_note")}</p>
      <div className="min-h-0 flex-1">
        <ConfigEditor
          file={file}
          label={HTTPD_CONF_LABEL}
          message={flash.message}
          tone={flash.tone}
          saveLabel={t("config.save_changes")}
          savingLabel={t("config.saving")}
          readOnlyNote={t("config.read_only")}
        />
      </div>
    </Modal>
  );
}
