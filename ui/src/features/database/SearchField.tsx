// The search field over a database page's list.
import { useTranslation } from "react-i18next";

export function SearchField({ value, onChange, testId }: { value: string; onChange: (text: string) => void; testId: string }) {
  const { t } = useTranslation();
  return (
    <input
      data-testid={testId}
      className="w-72 rounded-lg border border-slate-300 bg-white px-3 py-2 text-sm dark:border-slate-600 dark:bg-slate-800"
      placeholder={t("database.search_placeholder")}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}
