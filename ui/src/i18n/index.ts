// The text tables of every language, gathered from the `i18n/` folder of the
// frame and of each feature: `app/i18n/{en,vi,ja}.ts` and
// `features/<feature>/i18n/{en,vi,ja}.ts`. A new feature's texts need no line
// here.
import i18n from "i18next";
import { initReactI18next } from "react-i18next";
import "./table";

export const LANGUAGES = ["en", "vi", "ja"] as const;
export type Language = (typeof LANGUAGES)[number];
export type { TextKey } from "./table";

type Groups = Record<string, Record<string, string>>;

const files = import.meta.glob<Groups>(["../app/i18n/*.ts", "../features/*/i18n/*.ts"], {
  eager: true,
  import: "default",
});

/** Merges the groups of every file of one language; a group belongs to one file. */
export function tableOf(lang: Language, from: Record<string, Groups> = files): Groups {
  const out: Groups = {};
  for (const [path, groups] of Object.entries(from)) {
    if (!path.endsWith(`/${lang}.ts`)) continue;
    for (const [group, texts] of Object.entries(groups)) out[group] = { ...out[group], ...texts };
  }
  return out;
}

export function initI18n(lng: string = "en") {
  if (!i18n.isInitialized) {
    void i18n.use(initReactI18next).init({
      resources: Object.fromEntries(LANGUAGES.map((l) => [l, { translation: tableOf(l) }])),
      lng,
      fallbackLng: "en",
      interpolation: { escapeValue: false },
      initAsync: false,
    });
  } else if (i18n.language !== lng) {
    void i18n.changeLanguage(lng);
  }
  return i18n;
}

export default i18n;
