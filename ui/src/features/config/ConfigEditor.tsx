import { FileText, Save } from "lucide-react";
import Button from "../../components/Button";
import CodeEditor from "./CodeEditor";
import type { Tone } from "../../components/useFlash";
import type { ConfigFile } from "./useConfigFile";

/**
 * The configuration editor: a bar with the file's label and the Save button,
 * the Monaco editor filling the rest, and the message under it in its tone.
 */
export default function ConfigEditor({
  file,
  label,
  message,
  tone,
  saveLabel,
  savingLabel,
  readOnlyNote,
  testId = "config-editor",
}: {
  file: ConfigFile;
  label: string;
  message: string;
  tone: Tone;
  saveLabel: string;
  savingLabel: string;
  readOnlyNote?: string;
  testId?: string;
}) {
  return (
    <div className="flex h-full min-h-[420px] flex-col overflow-hidden rounded-2xl border border-slate-700 bg-[#1e1e1e]" data-testid={testId}>
      <div className="flex items-center justify-between gap-4 border-b border-slate-700 bg-slate-900 px-4 py-2 text-sm text-slate-300">
        <span className="flex min-w-0 items-center gap-2 font-mono">
          <FileText size={16} className="shrink-0 text-indigo-400" />
          <span className="truncate" data-testid="config-path">
            {label}
          </span>
        </span>
        <Button
          data-testid="config-save"
          disabled={!file.canSave}
          busy={file.saving}
          icon={<Save size={16} />}
          onClick={() => void file.save()}
          className="shrink-0 px-3 py-1.5 text-xs"
        >
          {file.saving ? savingLabel : saveLabel}
        </Button>
      </div>
      {file.readError && readOnlyNote && (
        <div className="bg-amber-900/40 px-4 py-1.5 text-xs text-amber-200" data-testid="config-read-only">
          {readOnlyNote}
        </div>
      )}
      <div className="min-h-0 flex-1">
        <CodeEditor value={file.text} onChange={file.setText} readOnly={file.readError || file.loading} testId="config-text" />
      </div>
      {message && (
        <div
          data-testid="config-message"
          data-tone={tone}
          className={`px-4 py-2 text-sm font-medium ${
            tone === "error" ? "bg-red-900/60 text-red-100" : "bg-green-900/60 text-green-100"
          }`}
        >
          {message}
        </div>
      )}
    </div>
  );
}
