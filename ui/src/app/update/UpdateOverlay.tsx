import { AlertTriangle, Loader2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { UpdateView } from "./updateRoutine";

/** Covers the whole window while an update is installed; catches every click. */
export default function UpdateOverlay({ view }: { view: UpdateView }) {
  const { t } = useTranslation();
  if (!view.isUpdating) return null;
  return (
    <div
      className="fixed inset-0 flex flex-col items-center justify-center gap-5 bg-slate-900/95 backdrop-blur-md"
      style={{ zIndex: 200000 }}
      data-testid="update-overlay"
      onClickCapture={(e) => e.stopPropagation()}
    >
      <Loader2 size={48} className="animate-spin text-blue-500" />
      <div className="text-2xl font-extrabold text-white" data-testid="update-message">
        {view.updateMessage}
      </div>
      {view.updateProgress > 0 && (
        <div className="h-3 w-80 max-w-full overflow-hidden rounded-full bg-slate-700" data-testid="update-track">
          <div
            className="h-full rounded-full bg-gradient-to-r from-blue-500 to-green-500 transition-[width] duration-300"
            style={{ width: `${view.updateProgress}%` }}
            data-testid="update-bar"
          />
        </div>
      )}
      <div className="flex items-center gap-2 text-sm text-slate-400">
        <AlertTriangle size={16} className="text-amber-500" />
        <span>{t("app.update_warning")}</span>
      </div>
    </div>
  );
}
