// The text of one configuration file as the editor holds it: loaded with
// `read_config`, saved with `save_config`. A file that cannot be read is
// never saved from here: its editor shows the error and stays read-only, so
// the error text cannot replace the file.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Tone } from "../../components/useFlash";
import { errorText } from "../../native/bridge";
import { readConfig, saveConfig } from "../../native/commands/apache";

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
  /** A read runs: the text may still be another version's, so it is neither edited nor saved. */
  loading: boolean;
  saving: boolean;
  /** Save is offered: no save or read running, the shown file was read and the text differs. */
  canSave: boolean;
  save: () => Promise<void>;
}

/**
 * Loads whenever `active` turns on or `version` changes while active (and,
 * for php.ini, only with a version). Messages go to `flash`/`show`, a failed
 * save's with the error tone.
 */
export function useConfigFile(
  fileType: ConfigFileType,
  version: string,
  active: boolean,
  texts: ConfigTexts,
  message: { flash: (text: string, ms: number) => void; show: (text: string, tone?: Tone) => void },
): ConfigFile {
  const [text, setText] = useState("");
  const [saved, setSaved] = useState("");
  const [readError, setReadError] = useState(false);
  const [saving, setSaving] = useState(false);
  const [loading, setLoading] = useState(false);
  const savingRef = useRef(false);
  const needsVersion = fileType === "php_ini";
  const target = needsVersion ? version : null;
  // The version whose file the text holds; undefined before the first read.
  const [loadedFor, setLoadedFor] = useState<string | null | undefined>(undefined);
  const loadedRef = useRef<string | null | undefined>(undefined);

  useEffect(() => {
    if (!active || (needsVersion && !version)) return;
    let live = true;
    setLoading(true);
    const done = (content: string, failed: boolean) => {
      if (!live) return;
      loadedRef.current = target;
      setLoadedFor(target);
      setText(content);
      setSaved(content);
      setReadError(failed);
      setLoading(false);
    };
    readConfig({ fileType, version: target }).then(
      (content) => done(content, false),
      (err) => done(`${texts.errorRead} ${errorText(err)}`, true),
    );
    return () => {
      live = false;
      setLoading(false);
    };
    // Texts change with the language only; a reload is not wanted then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, version, fileType]);

  const shownIsTarget = loadedFor === target;
  const save = useCallback(async () => {
    // Only into the file the text was read from, and only while that is the chosen one.
    if (savingRef.current || readError || loading || !shownIsTarget) return;
    savingRef.current = true;
    setSaving(true);
    message.show("");
    const content = text;
    try {
      await saveConfig({ fileType, version: target, content });
      if (loadedRef.current === target) setSaved(content);
      message.flash(texts.saveSuccess, 4000);
    } catch (err) {
      message.show(`${texts.errorSave} ${errorText(err)}`, "error");
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  }, [fileType, target, text, readError, loading, shownIsTarget, texts, message]);

  return {
    text,
    setText,
    readError,
    loading,
    saving,
    canSave: !saving && !loading && !readError && shownIsTarget && text !== saved,
    save,
  };
}
