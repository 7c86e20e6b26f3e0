// The settings tab's data: php.ini's settings and the extension list of a
// PHP version, read whenever the tab is shown.
import { useEffect, useState, type Dispatch, type SetStateAction } from "react";
import { reportError } from "../../frame/reportError";
import { getPhpExtensions, getPhpSettings } from "../../native/commands/php";
import type { PhpExtension, TextMap } from "../../native/types";

/** The settings tab's state; it lives in the PHP manager, so a failed reload keeps the last values. */
export interface PhpSettingsState {
  settings: TextMap;
  setSettings: Dispatch<SetStateAction<TextMap>>;
  settingsLoading: boolean;
  extensions: PhpExtension[];
  setExtensions: Dispatch<SetStateAction<PhpExtension[]>>;
  searchPaths: string[];
  actualDir: string | null;
  extensionsLoading: boolean;
  search: string;
  setSearch: (text: string) => void;
}

/**
 * Loads settings and extensions whenever the tab becomes active and whenever
 * the version changes while it is; a rejection leaves the old values.
 */
export function usePhpSettings(version: string, active: boolean): PhpSettingsState {
  const [settings, setSettings] = useState<TextMap>({});
  const [settingsLoading, setSettingsLoading] = useState(false);
  const [extensions, setExtensions] = useState<PhpExtension[]>([]);
  const [searchPaths, setSearchPaths] = useState<string[]>([]);
  const [actualDir, setActualDir] = useState<string | null>(null);
  const [extensionsLoading, setExtensionsLoading] = useState(false);
  const [search, setSearch] = useState("");

  useEffect(() => {
    if (!active || !version) return;
    let live = true;
    setSettingsLoading(true);
    setExtensionsLoading(true);
    getPhpSettings({ version })
      .then((map) => live && setSettings(map), reportError)
      .finally(() => live && setSettingsLoading(false));
    getPhpExtensions({ version })
      .then(
        (list) => {
          if (!live) return;
          setExtensions(list.extensions ?? []);
          setSearchPaths(list.search_paths ?? []);
          setActualDir(list.actual_dir ?? null);
        },
        reportError,
      )
      .finally(() => live && setExtensionsLoading(false));
    return () => {
      live = false;
      setSettingsLoading(false);
      setExtensionsLoading(false);
    };
  }, [active, version]);

  return {
    settings,
    setSettings,
    settingsLoading,
    extensions,
    setExtensions,
    searchPaths,
    actualDir,
    extensionsLoading,
    search,
    setSearch,
  };
}
