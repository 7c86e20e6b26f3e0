import { useEffect, useMemo, type ReactNode } from "react";
import { Toaster } from "react-hot-toast";
import { FrameProvider } from "./frame/context";
import Frame from "./frame/Frame";
import NotBuilt from "./frame/NotBuilt";
import { FrameStore } from "./frame/store";
import { resolveTheme, storageGet, systemPrefersDark, KEYS } from "./frame/storage";
import { views } from "./screens/registry";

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

/** The screen of a secondary window, or null when the address asks for the frame. */
function secondaryView(search: string): ReactNode | null {
  const q = new URLSearchParams(search);
  const get = (name: string, fallback: string) => q.get(name) ?? fallback;
  const or = (C: unknown, el: () => ReactNode) => (C ? el() : <NotBuilt />);
  switch (q.get("view")) {
    case "tables": {
      const C = views.tables;
      return or(C, () => C && <C db={get("db", "")} version={get("version", "5.7")} />);
    }
    case "postgres_tables": {
      const C = views.postgres_tables;
      return or(C, () => C && <C db={get("db", "")} version={get("version", "15")} />);
    }
    case "ftp_client": {
      const C = views.ftp_client;
      return or(C, () => C && (
        <C serverId={get("serverId", "")} serverName={get("serverName", "FTP Client")} serverHost={get("serverHost", "")} />
      ));
    }
    case "ssh_terminal": {
      const C = views.ssh_terminal;
      return or(C, () => C && (
        <C serverId={get("serverId", "")} serverName={get("serverName", "SSH Server")} serverHost={get("serverHost", "")} />
      ));
    }
    case "local_terminal": {
      const C = views.local_terminal;
      return or(C, () => C && <C initialPath={get("path", "")} title={get("title", "Terminal")} />);
    }
    default:
      return null;
  }
}

function MainWindow({ store }: { store?: FrameStore }) {
  const frame = useMemo(() => store ?? new FrameStore(), [store]);
  useEffect(() => {
    void frame.load();
  }, [frame]);
  return (
    <FrameProvider store={frame}>
      <Frame />
    </FrameProvider>
  );
}

export default function AppShell({ search = window.location.search, store }: { search?: string; store?: FrameStore }) {
  useContextMenuRule();
  const view = useMemo(() => secondaryView(search), [search]);
  useEffect(() => {
    if (view !== null) {
      const theme = resolveTheme(storageGet(KEYS.theme), systemPrefersDark());
      document.documentElement.classList.toggle("dark", theme === "dark");
    }
  }, [view]);
  return (
    <>
      {view ?? <MainWindow store={store} />}
      <Toaster position="top-center" containerStyle={{ zIndex: 99999 }} />
    </>
  );
}
