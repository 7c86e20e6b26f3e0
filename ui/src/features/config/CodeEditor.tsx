// A Monaco editor for one configuration text. Monaco's code is fetched on
// first use; meanwhile (and in tests, where there is no layout) a plain text
// area stands in with the same text and the same change handler.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { reportError } from "../../frame/reportError";

type Monaco = typeof import("monaco-editor/editor/editor.api");

let monacoLoad: Promise<Monaco> | null = null;

/** Loads Monaco once; tests replace the loader. */
export let loadMonaco = (): Promise<Monaco> =>
  (monacoLoad ??= import("./monaco").then((m) => m.default));

export function setMonacoLoader(loader: () => Promise<Monaco>): void {
  loadMonaco = loader;
}

export interface CodeEditorProps {
  value: string;
  onChange: (text: string) => void;
  readOnly?: boolean;
  testId?: string;
}

/** The options the configuration editors use. */
export const EDITOR_OPTIONS = {
  theme: "vs-dark",
  language: "ini",
  wordWrap: "on",
  fontSize: 14,
  lineNumbers: "on",
  fontFamily: "'JetBrains Mono', 'Fira Code', monospace",
  padding: { top: 20 },
  minimap: { enabled: false },
  scrollBeyondLastLine: false,
  renderLineHighlight: "all",
  automaticLayout: true,
} as const;

export default function CodeEditor({ value, onChange, readOnly = false, testId }: CodeEditorProps) {
  const { t } = useTranslation();
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<import("monaco-editor/editor/editor.api").editor.IStandaloneCodeEditor | null>(null);
  const change = useRef(onChange);
  change.current = onChange;
  const latest = useRef(value);
  latest.current = value;
  // The last text the editor reported: that value coming back as a property
  // is the editor's own and must not be set again (it would fight typing).
  const emitted = useRef<string | null>(null);
  const [ready, setReady] = useState(false);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let live = true;
    loadMonaco().then(
      (monaco) => {
        if (!live || !host.current) return;
        const ed = monaco.editor.create(host.current, { ...EDITOR_OPTIONS, value: latest.current, readOnly });
        ed.onDidChangeModelContent(() => {
          const text = ed.getValue() ?? "";
          emitted.current = text;
          change.current(text);
        });
        editor.current = ed;
        setReady(true);
      },
      (err) => {
        reportError(err);
        if (live) setFailed(true);
      },
    );
    return () => {
      live = false;
      editor.current?.dispose();
      editor.current = null;
    };
    // The editor is made once; value and readOnly follow in the effects below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const ed = editor.current;
    if (!ed || value === emitted.current) return;
    if (ed.getValue() !== value) ed.setValue(value);
  }, [value, ready]);

  useEffect(() => {
    editor.current?.updateOptions({ readOnly });
  }, [readOnly, ready]);

  return (
    <div className="relative h-full min-h-0 w-full" data-testid={testId} data-editor={ready ? "monaco" : "text"}>
      <div ref={host} className={`absolute inset-0 ${ready ? "" : "invisible"}`} />
      {!ready && (
        <textarea
          className="absolute inset-0 resize-none bg-[#1e1e1e] p-5 font-mono text-sm text-slate-100 outline-none"
          value={value}
          readOnly={readOnly}
          spellCheck={false}
          aria-label={failed ? undefined : t("config.loading_editor")}
          onChange={(e) => onChange(e.target.value)}
        />
      )}
    </div>
  );
}
