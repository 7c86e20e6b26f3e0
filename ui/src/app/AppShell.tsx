import { useEffect, useMemo } from "react";
import { Toaster } from "react-hot-toast";
import { RemoteControlClient } from "../features/relay/relayClient";
import { FrameProvider } from "../frame/context";
import Frame from "./Frame";
import { preloadScreen, preloadScreens, secondaryView } from "./screens";
import { FrameStore } from "../frame/store";
import UpdateOverlay from "./update/UpdateOverlay";
import { useUpdateCheck } from "./update/useUpdateCheck";
import type { UpdateDeps } from "./update/updateRoutine";
import { useWindowTheme } from "./useWindowTheme";

/** Right-clicks open the web view's menu only on text fields and the console panel. */
export function allowContextMenu(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const tag = target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || target.classList.contains("system-logs");
}

function useContextMenuRule() {
  useEffect(() => {
    const onMenu = (e: MouseEvent) => {
      if (!allowContextMenu(e.target)) e.preventDefault();
    };
    document.addEventListener("contextmenu", onMenu);
    return () => document.removeEventListener("contextmenu", onMenu);
  }, []);
}

function MainWindow({ frame }: { frame: FrameStore }) {
  useEffect(() => {
    // The first screen's code arrives while the skeleton shows.
    void preloadScreen(frame.getState().activeScreen);
    // The other screens' code follows once the frame is up.
    void frame.load().then(preloadScreens);
  }, [frame]);
  useEffect(() => {
    // The remote-control relay lives in the main window's page only.
    const relay = new RemoteControlClient(frame);
    relay.start();
    const leave = () => relay.stop();
    window.addEventListener("pagehide", leave);
    return () => {
      window.removeEventListener("pagehide", leave);
      relay.stop();
    };
  }, [frame]);
  return (
    <FrameProvider store={frame}>
      <Frame />
    </FrameProvider>
  );
}

export default function AppShell({
  search = window.location.search,
  store,
  updateDeps,
}: {
  search?: string;
  store?: FrameStore;
  /** Tests replace what the update routine calls. */
  updateDeps?: (show: UpdateDeps["show"], afterFailure: () => void) => UpdateDeps;
}) {
  useContextMenuRule();
  const view = useMemo(() => secondaryView(search), [search]);
  const frame = useMemo(() => (view === null ? (store ?? new FrameStore()) : null), [view, store]);
  // Every window arms the update check; the shell admits only the main
  // window's. After a failed update the Dashboard reads the servers' state
  // again, since they were stopped.
  const update = useUpdateCheck(() => void frame?.recheckServices(), updateDeps);
  // A secondary window follows the theme the main window stores.
  useWindowTheme(view !== null);
  return (
    <>
      {view ?? (frame && <MainWindow frame={frame} />)}
      <Toaster position="top-center" containerStyle={{ zIndex: 99999 }} />
      <UpdateOverlay view={update} />
    </>
  );
}
