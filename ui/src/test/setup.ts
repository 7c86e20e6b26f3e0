import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";
import { setMonacoLoader } from "../features/config/CodeEditor";
import i18n, { initI18n } from "../i18n";

initI18n("en");

// jsdom has no layout for Monaco: editors keep their plain text stand-in.
setMonacoLoader(() => new Promise(() => {}));

// The machine may be busy; waits are bounded generously and never timed.
configure({ asyncUtilTimeout: 10000 });

// jsdom has no media queries; the page asks for the colour scheme and toasts for reduced motion.
if (typeof window.matchMedia !== "function") {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener() {},
      removeEventListener() {},
      addListener() {},
      removeListener() {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
}

afterEach(async () => {
  cleanup();
  localStorage.clear();
  document.documentElement.classList.remove("dark");
  delete window.__VARNOKE__;
  if (i18n.language !== "en") await i18n.changeLanguage("en");
});
