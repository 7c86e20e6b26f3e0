import { LogOut } from "lucide-react";
import { useTranslation } from "react-i18next";
import { FIXED } from "../i18n/fixed";
import { useFrame } from "../frame/context";
import { SCREENS } from "./screens";

export default function Sidebar() {
  const { t } = useTranslation();
  const [state, store] = useFrame();
  return (
    <aside className="flex w-64 shrink-0 flex-col bg-slate-900 text-slate-300" data-testid="sidebar">
      <div className="px-6 py-5">
        <div className="text-xl font-bold tracking-wide text-white" data-testid="product-name">
          {FIXED.frame.productName}
        </div>
        <div className="text-xs text-slate-400" data-testid="app-version">
          v{state.appVersion}
        </div>
      </div>
      <nav className="flex-1 space-y-1 px-3">
        {SCREENS.map(({ id, icon: Icon, title }) => {
          const active = state.activeScreen === id;
          return (
            <button
              key={id}
              type="button"
              data-screen={id}
              onClick={() => store.setActiveScreen(id)}
              className={`flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left text-sm transition-colors ${
                active ? "bg-indigo-600 text-white shadow" : "hover:bg-slate-800 hover:text-white"
              }`}
            >
              <Icon size={18} className="shrink-0" />
              <span className="min-w-0 flex-1">
                <span className="block truncate">{t(title)}</span>
              </span>
            </button>
          );
        })}
      </nav>
      <div className="border-t border-slate-800 p-3">
        <button
          type="button"
          data-testid="exit-app"
          onClick={() => void store.exitApp()}
          className="flex w-full items-center gap-3 rounded-lg px-3 py-2.5 text-left text-sm text-red-300 hover:bg-red-900/40 hover:text-red-200"
        >
          <LogOut size={18} />
          <span>{t("sidebar.exit")}</span>
        </button>
      </div>
    </aside>
  );
}
