import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import i18n, { initI18n } from "../i18n";

initI18n("en");

afterEach(async () => {
  cleanup();
  localStorage.clear();
  document.documentElement.classList.remove("dark");
  delete window.__VARNOKE__;
  if (i18n.language !== "en") await i18n.changeLanguage("en");
});
