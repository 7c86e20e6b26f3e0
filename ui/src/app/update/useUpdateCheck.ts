import { useEffect, useRef, useState } from "react";
import { realSleep } from "../../frame/store/cell";
import i18n from "../../i18n";
import { ask, restartApp } from "../../native/bridge";
import { stopService } from "../../native/commands/host";
import { stopCloudflareTunnel } from "../../native/commands/tunnels";
import { checkForUpdate, downloadAndInstall } from "../../native/updater";
import { createUpdateRoutine, type UpdateDeps, type UpdateView } from "./updateRoutine";

export const FIRST_CHECK_MS = 3000;

export function realUpdateDeps(show: UpdateDeps["show"], afterFailure?: () => void): UpdateDeps {
  return {
    check: checkForUpdate,
    ask,
    stopService: (serviceId) => stopService({ serviceId }),
    stopTunnels: () => stopCloudflareTunnel({}),
    downloadAndInstall,
    restart: restartApp,
    sleep: realSleep,
    online: () => navigator.onLine,
    t: (key, values) => i18n.t(key, values ?? {}),
    show,
    afterFailure,
  };
}

/**
 * Arms the update check of this window: once 3 s after mount and on every
 * "online" event, both removed on unmount. Answers the overlay's state.
 */
export function useUpdateCheck(
  afterFailure?: () => void,
  deps: (show: UpdateDeps["show"], afterFailure: () => void) => UpdateDeps = realUpdateDeps,
): UpdateView {
  const [view, setView] = useState<UpdateView>({ isUpdating: false, updateMessage: "", updateProgress: 0 });
  const failure = useRef(afterFailure);
  failure.current = afterFailure;
  const makeDeps = useRef(deps);
  useEffect(() => {
    const show = (patch: Partial<UpdateView>) => setView((v) => ({ ...v, ...patch }));
    const after = () => failure.current?.();
    const run = createUpdateRoutine(makeDeps.current(show, after));
    const timer = setTimeout(() => void run(), FIRST_CHECK_MS);
    const onOnline = () => void run();
    window.addEventListener("online", onOnline);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("online", onOnline);
    };
  }, []);
  return view;
}
