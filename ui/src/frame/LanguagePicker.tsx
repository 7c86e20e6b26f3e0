import { Check, ChevronDown } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { KEYS, storageSet } from "./storage";

export const LANGUAGE_OPTIONS = [
  { code: "en", flag: "🇺🇸", label: "English", sub: "United States" },
  { code: "vi", flag: "🇻🇳", label: "Tiếng Việt", sub: "Việt Nam" },
  { code: "ja", flag: "🇯🇵", label: "日本語", sub: "日本" },
] as const;

export default function LanguagePicker() {
  const { i18n } = useTranslation();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const current = LANGUAGE_OPTIONS.find((o) => o.code === i18n.language) ?? LANGUAGE_OPTIONS[0];

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);

  const choose = (code: string) => {
    void i18n.changeLanguage(code);
    storageSet(KEYS.lang, code);
    setOpen(false);
  };

  return (
    <div className="relative w-64" ref={box} data-testid="language-picker">
      <button
        type="button"
        onClick={() => setOpen(!open)}
        className="flex w-full items-center gap-3 rounded-lg border border-slate-300 bg-white px-3 py-2 text-left dark:border-slate-600 dark:bg-slate-800"
        data-testid="language-current"
      >
        <span className="text-xl">{current.flag}</span>
        <span className="flex-1">
          <span className="block text-sm font-medium text-slate-800 dark:text-white">{current.label}</span>
          <span className="block text-xs text-slate-500 dark:text-slate-400">{current.sub}</span>
        </span>
        <ChevronDown size={16} className="text-slate-500" />
      </button>
      {open && (
        <ul
          className="absolute z-20 mt-1 w-full overflow-hidden rounded-lg border border-slate-200 bg-white shadow-lg dark:border-slate-600 dark:bg-slate-800"
          role="listbox"
        >
          {LANGUAGE_OPTIONS.map((o) => (
            <li key={o.code}>
              <button
                type="button"
                role="option"
                aria-selected={o.code === current.code}
                data-lang={o.code}
                onClick={() => choose(o.code)}
                className="flex w-full items-center gap-3 px-3 py-2 text-left hover:bg-slate-100 dark:hover:bg-slate-700"
              >
                <span className="text-xl">{o.flag}</span>
                <span className="flex-1">
                  <span className="block text-sm font-medium text-slate-800 dark:text-white">{o.label}</span>
                  <span className="block text-xs text-slate-500 dark:text-slate-400">{o.sub}</span>
                </span>
                {o.code === current.code && <Check size={16} className="text-indigo-500" />}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
