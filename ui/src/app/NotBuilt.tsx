import { Construction } from "lucide-react";
import { useTranslation } from "react-i18next";

export default function NotBuilt() {
  const { t } = useTranslation();
  return (
    <div
      className="flex h-full min-h-64 flex-col items-center justify-center gap-3 text-slate-500 dark:text-slate-400"
      data-testid="not-built"
    >
      <Construction size={40} />
      <div>{t("app.not_built")}</div>
    </div>
  );
}
