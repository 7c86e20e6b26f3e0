// The theme of a secondary window: the stored choice (or the system's
// preference when none is stored), applied again whenever another window
// changes it.
import { useEffect } from "react";
import { KEYS, resolveTheme, storageGet, systemPrefersDark } from "../frame/storage";

function applyStoredTheme(): void {
  const theme = resolveTheme(storageGet(KEYS.theme), systemPrefersDark());
  document.documentElement.classList.toggle("dark", theme === "dark");
}

/** Follows the stored theme while `active` (a secondary window's page). */
export function useWindowTheme(active = true): void {
  useEffect(() => {
    if (!active) return;
    applyStoredTheme();
    const onStorage = (e: StorageEvent) => {
      if (e.key === KEYS.theme) applyStoredTheme();
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [active]);
}
