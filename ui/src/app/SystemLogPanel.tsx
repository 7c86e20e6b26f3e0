import { ChevronDown, ChevronUp } from "lucide-react";
import { useEffect, useRef } from "react";
import { FIXED } from "../i18n/fixed";
import { useFrame } from "../frame/context";
import { lineTone, type LineTone } from "../frame/consoleText";

const TONE: Record<LineTone, string> = {
  error: "text-red-400",
  success: "text-green-400",
  system: "text-blue-400",
  info: "text-gray-400 italic",
  plain: "text-gray-300",
};

export default function SystemLogPanel() {
  const [state, store] = useFrame();
  const end = useRef<HTMLDivElement>(null);
  const expanded = state.consoleExpanded;

  useEffect(() => {
    end.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [state.consoleLines.length]);

  return (
    <div
      className="system-logs flex shrink-0 flex-col border-t border-slate-700 bg-slate-950 font-mono text-xs"
      style={{ height: expanded ? 224 : 37 }}
      data-testid="system-logs"
    >
      <button
        type="button"
        onClick={() => store.setConsoleExpanded(!expanded)}
        className="flex h-[37px] shrink-0 items-center gap-3 border-b border-slate-800 px-4 text-slate-400"
        data-testid="system-logs-header"
      >
        <span className="flex gap-1.5">
          <span className="h-2.5 w-2.5 rounded-full bg-red-500" />
          <span className="h-2.5 w-2.5 rounded-full bg-yellow-500" />
          <span className="h-2.5 w-2.5 rounded-full bg-green-500" />
        </span>
        <span className="flex-1 text-left font-semibold tracking-widest">{FIXED.frame.systemLogs}</span>
        {expanded ? <ChevronUp size={16} /> : <ChevronDown size={16} />}
      </button>
      <div className={`flex-1 overflow-y-auto px-4 py-2 ${expanded ? "" : "hidden"}`} data-testid="console-lines">
        {state.consoleLines.map((text, i) => (
          <div key={i} className={`whitespace-pre-wrap break-all ${TONE[lineTone(text)]}`}>
            <span className="mr-2 text-gray-500">&gt;</span>
            {text}
          </div>
        ))}
        <div ref={end} />
      </div>
    </div>
  );
}
