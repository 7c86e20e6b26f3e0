// The version tab's data: the update service's catalogue for this platform,
// and the download and delete of a version with their status line.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useFlash, type Tone } from "../../components/useFlash";
import { useFrameStore } from "../../frame/context";
import { reportError } from "../../frame/reportError";
import { errorText } from "../../native/bridge";
import { getPlatformKey } from "../../native/commands/host";
import { downloadPhpVersion } from "../../native/commands/installer";
import { deletePhpVersion } from "../../native/commands/php";
import { phpCatalogue, platformWord, type PlatformWord } from "./platform";

const STATUS_MS = 5000;

/** The version tab's state; it lives in the PHP manager, so it outlasts a switch of tab. */
export interface PhpVersionsState {
  catalogue: string[];
  scanning: boolean;
  /** The version being downloaded; every download, delete and radio waits for it. */
  downloading: string | null;
  status: string;
  /** "error" when the status tells of a rejected download or delete. */
  statusTone: Tone;
  download: (version: string) => Promise<void>;
  remove: (version: string) => Promise<void>;
}

/**
 * The version tab's start-up step, run once when the PHP manager opens: the
 * platform key gives the platform word, then the catalogue for that word is
 * fetched. Downloads and deletes answer in the status line.
 */
export function usePhpVersions(setWord: (w: PlatformWord) => void, fetchFn: typeof fetch): PhpVersionsState {
  const { t } = useTranslation();
  const store = useFrameStore();
  const [catalogue, setCatalogue] = useState<string[]>([]);
  const [scanning, setScanning] = useState(true);
  const [downloading, setDownloading] = useState<string | null>(null);
  const { message: status, tone: statusTone, show: setStatus, clearLater } = useFlash();
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    (async () => {
      try {
        const w = platformWord(String(await getPlatformKey()));
        if (live.current) setWord(w);
        const list = await phpCatalogue(w, fetchFn);
        if (live.current) setCatalogue(list);
      } catch (err) {
        reportError(err);
      } finally {
        if (live.current) setScanning(false);
      }
    })();
    return () => {
      live.current = false;
    };
    // Once per opening of the screen.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  /**
   * Shows the answer of `call`, or `failure` and the error in the error tone,
   * then reads the installed versions again. The native side rejects every
   * failure of a download or delete; what it answers is a success text
   * (src/installer/downloads.cpp, src/php/php_versions.cpp).
   */
  const job = async (call: () => Promise<string>, failure: string) => {
    try {
      setStatus(String(await call()));
      await store.refreshPhpVersions();
    } catch (err) {
      setStatus(`${failure} ${errorText(err)}`, "error");
    } finally {
      clearLater(STATUS_MS);
    }
  };

  const download = async (version: string) => {
    setDownloading(version);
    setStatus(t("php.downloading", { version }));
    try {
      await job(() => downloadPhpVersion({ version }), t("php.error_download"));
    } finally {
      setDownloading(null);
    }
  };

  const remove = async (version: string) => {
    if (!window.confirm(t("php.confirm_delete", { version }))) return;
    setStatus(t("php.wait"));
    await job(() => deletePhpVersion({ version }), t("php.error_delete"));
  };

  return { catalogue, scanning, downloading, status, statusTone, download, remove };
}
