import i18n from "i18next";
import { initReactI18next } from "react-i18next";
import en from "./en";
import vi from "./vi";
import ja from "./ja";

export const LANGUAGES = ["en", "vi", "ja"] as const;
export type Language = (typeof LANGUAGES)[number];

export function initI18n(lng: string = "en") {
  if (!i18n.isInitialized) {
    void i18n.use(initReactI18next).init({
      resources: { en: { translation: en }, vi: { translation: vi }, ja: { translation: ja } },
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
