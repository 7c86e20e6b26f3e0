import { FIXED } from "../i18n/fixed";

/** An on/off switch; `label` shows "ON"/"OFF" beside it. */
export default function Switch({
  on,
  onToggle,
  testId,
  label = true,
  disabled = false,
  title,
}: {
  on: boolean;
  onToggle: () => void;
  testId?: string;
  label?: boolean;
  disabled?: boolean;
  title?: string;
}) {
  return (
    <div className="flex items-center gap-3">
      {label && (
        <span className="w-8 text-sm font-semibold text-slate-600 dark:text-slate-300">
          {on ? FIXED.settings.on : FIXED.settings.off}
        </span>
      )}
      <button
        type="button"
        role="switch"
        aria-checked={on}
        data-testid={testId}
        title={title}
        disabled={disabled}
        onClick={onToggle}
        className={`relative h-6 w-11 shrink-0 rounded-full transition-colors disabled:opacity-50 ${
          on ? "bg-indigo-600" : "bg-slate-300 dark:bg-slate-600"
        }`}
      >
        <span className={`absolute top-0.5 h-5 w-5 rounded-full bg-white shadow transition-all ${on ? "left-5" : "left-0.5"}`} />
      </button>
    </div>
  );
}
