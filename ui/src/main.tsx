import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { initI18n } from "./i18n";
import { KEYS, storageGet } from "./frame/storage";
import AppShell from "./app/AppShell";

initI18n(storageGet(KEYS.lang) ?? "en");

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppShell />
  </StrictMode>,
);
