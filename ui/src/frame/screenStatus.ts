import { screens } from "../screens/registry";
import type { ScreenId } from "./store";

/** Whether the screen behind a sidebar item exists yet. */
export function isScreenBuilt(id: ScreenId): boolean {
  switch (id) {
    case "dashboard":
    case "about":
      return true;
    case "database":
      return screens.mysqlDatabase !== null || screens.postgresDatabase !== null;
    default:
      return screens[id] !== null;
  }
}
