import { Moon, Sun } from "lucide-react";
import { FIXED } from "../i18n/fixed";
import { useFrame } from "../frame/context";

export default function ThemeToggle() {
  const [state, store] = useFrame();
  const dark = state.theme === "dark";
  const hint = dark ? FIXED.frame.toLight : FIXED.frame.toDark;
  return (
    <button
      type="button"
      data-testid="theme-toggle"
      title={hint}
      aria-label={hint}
      onClick={store.toggleTheme}
      className="rounded-full p-2 text-slate-600 hover:bg-slate-200 dark:text-slate-300 dark:hover:bg-slate-700"
    >
      {dark ? <Sun size={20} /> : <Moon size={20} />}
    </button>
  );
}
