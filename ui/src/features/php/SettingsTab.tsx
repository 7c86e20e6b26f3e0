// The settings tab: six cards over php.ini's settings (each change saved at
// once, one key per call) and the extension list with its search.
import { Cpu } from "lucide-react";
import { useTranslation } from "react-i18next";
import Card from "../../components/Card";
import { reportError } from "../../frame/reportError";
import { FIXED } from "../../i18n/fixed";
import { savePhpSettings, togglePhpExtension } from "../../native/commands/php";
import type { PhpExtension } from "../../native/types";
import ExtensionList from "./ExtensionList";
import GeneralSettings from "./GeneralSettings";
import { Spinner } from "./Spinner";
import type { PhpSettingsState } from "./usePhpSettings";

const SAVED_MS = 3000;

export default function SettingsTab({
  version,
  state,
  flash,
}: {
  version: string;
  state: PhpSettingsState;
  flash: (text: string, ms: number) => void;
}) {
  const { t } = useTranslation();
  const { settings, setSettings, settingsLoading, extensions, setExtensions, searchPaths, actualDir, extensionsLoading, search, setSearch } = state;

  /** Shows the saved note when `call` succeeds; a failure goes to the console with `failure`. */
  const saved = (call: Promise<unknown>, failure: string) =>
    call.then(
      () => flash(t("php.save_success"), SAVED_MS),
      (err) => reportError(failure, err),
    );

  const save = (key: string, value: string) => {
    setSettings((s) => ({ ...s, [key]: value }));
    saved(savePhpSettings({ version, settings: { [key]: value } }), FIXED.php.settingSaveFailed);
  };

  const toggle = (ext: PhpExtension) => {
    const enabled = !ext.enabled;
    setExtensions((list) => list.map((e) => (e.name === ext.name ? { ...e, enabled } : e)));
    saved(togglePhpExtension({ version, extensionName: ext.name, enabled }), FIXED.php.extensionToggleFailed);
  };

  return (
    <div className="grid grid-cols-1 gap-6 min-[1200px]:grid-cols-2" data-testid="php-settings">
      <Card>
        <h3 className="mb-4 flex items-center gap-2 font-semibold">
          <Cpu size={18} className="text-indigo-500" />
          {t("php.settings_general")}
        </h3>
        {settingsLoading ? <Spinner testId="settings-loading" /> : <GeneralSettings settings={settings} actualDir={actualDir} save={save} />}
      </Card>

      <Card>
        <ExtensionList
          extensions={extensions}
          searchPaths={searchPaths}
          loading={extensionsLoading}
          search={search}
          setSearch={setSearch}
          toggle={toggle}
        />
      </Card>
    </div>
  );
}
