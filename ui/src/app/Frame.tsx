import { useTranslation } from "react-i18next";
import BusyOverlay from "./BusyOverlay";
import { useFrame } from "../frame/context";
import { screenRow, ScreenOutlet } from "./screens";
import Sidebar from "./Sidebar";
import Skeleton from "./Skeleton";
import SystemLogPanel from "./SystemLogPanel";
import ThemeToggle from "./ThemeToggle";

/** Each word of a title starts with a capital letter. */
export function capitalizeWords(text: string): string {
  return text.replace(/(^|\s)(\S)/g, (_, sp: string, ch: string) => sp + ch.toUpperCase());
}

export default function Frame() {
  const { t } = useTranslation();
  const [state] = useFrame();
  if (state.starting) return <Skeleton />;
  const row = screenRow(state.activeScreen);
  return (
    <div className="flex h-screen overflow-hidden bg-slate-100 text-slate-800 dark:bg-slate-950 dark:text-slate-100">
      <Sidebar />
      <div className="flex min-w-0 flex-1 flex-col">
        <header className="flex h-[72px] shrink-0 items-center justify-between border-b border-slate-200 bg-white px-8 dark:border-slate-800 dark:bg-slate-900">
          <h1 className="text-2xl font-bold" data-testid="screen-title">
            {capitalizeWords(t(row.title))}
          </h1>
          <ThemeToggle />
        </header>
        <main
          className={`min-h-0 flex-1 overflow-y-auto ${row.edgeToEdge ? "" : "p-8"}`}
          data-screen-active={state.activeScreen}
        >
          <ScreenOutlet id={state.activeScreen} />
        </main>
        {state.showLogs && <SystemLogPanel />}
      </div>
      <BusyOverlay />
    </div>
  );
}
