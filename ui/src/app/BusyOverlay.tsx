import { Loader2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useFrame } from "../frame/context";

export default function BusyOverlay() {
  const { t } = useTranslation();
  const [state] = useFrame();
  const busy = state.busy;
  if (!busy) return null;
  return (
    <div
      className="fixed inset-0 flex items-center justify-center bg-black/60 backdrop-blur-sm"
      style={{ zIndex: 100000 }}
      data-testid="busy-overlay"
    >
      <div className="flex flex-col items-center gap-4 rounded-2xl bg-white px-10 py-8 text-center shadow-2xl dark:bg-slate-800">
        <Loader2 size={40} className="animate-spin text-indigo-500" />
        <div className="text-lg font-semibold text-slate-800 dark:text-white">
          {t(busy.stopping ? "app.stopping_service" : "app.starting_service", { name: busy.name })}
        </div>
        <div className="text-sm text-slate-500 dark:text-slate-400">{t("app.please_wait_process")}</div>
      </div>
    </div>
  );
}
