// The text of one configuration file as the editor holds it: loaded with
// `read_config`, saved with `save_config`. A file that cannot be read is
// never saved from here: its editor shows the error and stays read-only, so
// the error text cannot replace the file.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../native/bridge";
import { readConfig, saveConfig } from "../../native/commands/config";

export type ConfigFileType = "httpd_conf" | "php_ini";

export interface ConfigTexts {
  /** Prefix of the editor text when the file cannot be read. */
  errorRead: string;
  saveSuccess: string;
  /** Prefix of the message when a save fails. */
  errorSave: string;
}

export interface ConfigFile {
  text: string;
  setText: (text: string) => void;
  readError: boolean;
  saving: boolean;
  /** Save is offered: no save running, the file was read and the text differs. */
  canSave: boolean;
  save: () => Promise<void>;
}

/**
 * Loads whenever `active` turns on or `version` changes while active (and,
 * for php.ini, only with a version). Messages go to `flash`/`show`.
 */
export function useConfigFile(
  fileType: ConfigFileType,
  version: string,
  active: boolean,
  texts: ConfigTexts,
  message: { flash: (text: string, ms: number) => void; show: (text: string) => void },
): ConfigFile {
  const [text, setText] = useState("");
  const [saved, setSaved] = useState("");
  const [readError, setReadError] = useState(false);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const needsVersion = fileType === "php_ini";

  useEffect(() => {
    if (!active || (needsVersion && !version)) return;
    let live = true;
    readConfig({ fileType, version: needsVersion ? version : null }).then(
      (content) => {
        if (!live) return;
        setText(content);
        setSaved(content);
        setReadError(false);
      },
      (err) => {
        if (!live) return;
        const shown = `${texts.errorRead} ${errorText(err)}`;
        setText(shown);
        setSaved(shown);
        setReadError(true);
      },
    );
    return () => {
      live = false;
    };
    // Texts change with the language only; a reload is not wanted then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, version, fileType]);

  const save = useCallback(async () => {
    if (savingRef.current || readError) return;
    savingRef.current = true;
    setSaving(true);
    message.show("");
    const content = text;
    try {
      await saveConfig({ fileType, version: needsVersion ? version : null, content });
      setSaved(content);
      message.flash(texts.saveSuccess, 4000);
    } catch (err) {
      message.show(`${texts.errorSave} ${errorText(err)}`);
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  }, [fileType, needsVersion, version, text, readError, texts, message]);

  return { text, setText, readError, saving, canSave: !saving && !readError && text !== saved, save };
}
