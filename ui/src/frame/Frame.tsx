import { useTranslation } from "react-i18next";
import Dashboard from "../screens/core/Dashboard";
import SettingsPage from "../screens/core/SettingsPage";
import { screens } from "../screens/registry";
import BusyOverlay from "./BusyOverlay";
import { useFrame } from "./context";
import NotBuilt from "./NotBuilt";
import Sidebar from "./Sidebar";
import Skeleton from "./Skeleton";
import SystemLogPanel from "./SystemLogPanel";
import ThemeToggle from "./ThemeToggle";
import type { FrameState, FrameStore } from "./store";

/** Each word of a title starts with a capital letter. */
export function capitalizeWords(text: string): string {
  return text.replace(/(^|\s)(\S)/g, (_, sp: string, ch: string) => sp + ch.toUpperCase());
}

function DatabaseScreen({ state, store }: { state: FrameState; store: FrameStore }) {
  const Mysql = screens.mysqlDatabase;
  const Postgres = screens.postgresDatabase;
  const side = state.dbType;
  const tab = (id: "mysql" | "postgresql", label: string) => (
    <button
      type="button"
      data-db={id}
      onClick={() => store.setDbType(id)}
      className={`rounded-md px-4 py-1.5 text-sm font-medium ${
        side === id ? "bg-white text-indigo-600 shadow dark:bg-slate-700 dark:text-white" : "text-slate-500"
      }`}
    >
      {label}
    </button>
  );
  const mysql = state.services.find((s) => s.id === "mysql");
  const pg = state.services.find((s) => s.id === "postgresql");
  return (
    <div className="space-y-4">
      <div className="inline-flex gap-1 rounded-lg bg-slate-200 p-1 dark:bg-slate-800">
        {tab("mysql", "MySQL")}
        {tab("postgresql", "PostgreSQL")}
      </div>
      {side === "mysql" ? (
        Mysql ? (
          <Mysql
            isMysqlRunning={!!mysql?.isRunning}
            mysqlVersion={state.selectedMysqlVersion}
            onToggleService={store.toggleService}
          />
        ) : (
          <NotBuilt />
        )
      ) : Postgres ? (
        <Postgres isPostgresRunning={!!pg?.isRunning} postgresVersion={state.selectedPostgresqlVersion} />
      ) : (
        <NotBuilt />
      )}
    </div>
  );
}

function ActiveScreen({ state, store }: { state: FrameState; store: FrameStore }) {
  switch (state.activeScreen) {
    case "dashboard":
      return <Dashboard />;
    case "php": {
      const Php = screens.php;
      return Php ? (
        <Php
          services={state.services}
          phpVersions={state.phpVersions}
          selectedPhpVersion={state.selectedPhpVersion}
          changePhpVersion={store.changePhpVersion}
          refreshPhpVersions={store.refreshPhpVersions}
        />
      ) : (
        <NotBuilt />
      );
    }
    case "vhosts": {
      const Domains = screens.vhosts;
      const port = state.services.find((s) => s.id === "apache")?.port || 80;
      return Domains ? (
        <Domains
          apachePort={port}
          documentRoot={state.documentRoot}
          onDocumentRootChange={store.onDocumentRootChange}
          selectedPhpVersion={state.selectedPhpVersion}
        />
      ) : (
        <NotBuilt />
      );
    }
    case "database":
      return <DatabaseScreen state={state} store={store} />;
    case "about":
      return <SettingsPage />;
    default: {
      const Screen = screens[state.activeScreen];
      return Screen ? <Screen /> : <NotBuilt />;
    }
  }
}

export default function Frame() {
  const { t } = useTranslation();
  const [state, store] = useFrame();
  if (state.starting) return <Skeleton />;
  const edgeToEdge = state.activeScreen === "logs";
  return (
    <div className="flex h-screen overflow-hidden bg-slate-100 text-slate-800 dark:bg-slate-950 dark:text-slate-100">
      <Sidebar />
      <div className="flex min-w-0 flex-1 flex-col">
        <header className="flex h-[72px] shrink-0 items-center justify-between border-b border-slate-200 bg-white px-8 dark:border-slate-800 dark:bg-slate-900">
          <h1 className="text-2xl font-bold" data-testid="screen-title">
            {capitalizeWords(t(`sidebar.${state.activeScreen}`))}
          </h1>
          <ThemeToggle />
        </header>
        <main className={`min-h-0 flex-1 overflow-y-auto ${edgeToEdge ? "" : "p-8"}`} data-screen-active={state.activeScreen}>
          <ActiveScreen state={state} store={store} />
        </main>
        {state.showLogs && <SystemLogPanel />}
      </div>
      <BusyOverlay />
    </div>
  );
}
