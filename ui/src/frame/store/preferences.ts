// Preferences slice: theme, console bar, remote control, the Database
// screen's side and the active screen. Each choice is kept in page storage.
import type { ScreenId } from "../screenIds";
import {
  KEYS,
  readDbType,
  readRemoteControl,
  readShowLogs,
  resolveTheme,
  storageGet,
  storageSet,
  type Theme,
} from "../storage";
import type { SliceContext } from "./cell";

export type DbKind = "mysql" | "postgresql";

export interface PreferencesState {
  showLogs: boolean;
  remoteControl: boolean;
  theme: Theme;
  activeScreen: ScreenId;
  dbType: DbKind;
  consoleExpanded: boolean;
}

export function initialPreferences(prefersDark: boolean): PreferencesState {
  const state: PreferencesState = {
    showLogs: readShowLogs(storageGet(KEYS.showLogs)),
    remoteControl: readRemoteControl(storageGet(KEYS.remoteControl)),
    theme: resolveTheme(storageGet(KEYS.theme), prefersDark),
    activeScreen: "dashboard",
    dbType: readDbType(storageGet(KEYS.dbType)),
    consoleExpanded: false,
  };
  // Written once when the page loads, then on every change.
  storageSet(KEYS.showLogs, String(state.showLogs));
  storageSet(KEYS.remoteControl, String(state.remoteControl));
  applyTheme(state.theme);
  return state;
}

function applyTheme(theme: Theme): void {
  document.documentElement.classList.toggle("dark", theme === "dark");
  storageSet(KEYS.theme, theme);
}

export function preferencesSlice(ctx: SliceContext<PreferencesState>) {
  const setTheme = (theme: Theme): void => {
    applyTheme(theme);
    ctx.set({ theme });
  };
  return {
    setShowSystemLogs(on: boolean): void {
      storageSet(KEYS.showLogs, String(on));
      ctx.set({ showLogs: on });
    },
    setEnableRemoteControl(on: boolean): void {
      storageSet(KEYS.remoteControl, String(on));
      ctx.set({ remoteControl: on });
    },
    setTheme,
    toggleTheme: (): void => setTheme(ctx.get().theme === "dark" ? "light" : "dark"),
    setActiveScreen: (screen: ScreenId): void => ctx.set({ activeScreen: screen }),
    setDbType(dbType: DbKind): void {
      storageSet(KEYS.dbType, dbType);
      ctx.set({ dbType });
    },
    setConsoleExpanded: (on: boolean): void => ctx.set({ consoleExpanded: on }),
  };
}

export type PreferencesActions = ReturnType<typeof preferencesSlice>;
