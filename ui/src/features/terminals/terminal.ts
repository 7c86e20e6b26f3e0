// The terminal the windows draw: xterm.js with its fit add-on, behind a small
// interface so tests can put a recording stand-in in its place.
import { FitAddon } from "@xterm/addon-fit";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";

export interface TermLike {
  readonly cols: number;
  readonly rows: number;
  open(container: HTMLElement): void;
  fit(): void;
  write(data: string): void;
  onData(fn: (data: string) => void): { dispose(): void };
  dispose(): void;
}

export const TERMINAL_OPTIONS = {
  fontFamily: '"JetBrains Mono", "Cascadia Code", "Fira Code", Menlo, Consolas, monospace',
  fontSize: 13,
  lineHeight: 1.4,
  cursorStyle: "block",
  cursorBlink: true,
  scrollback: 5000,
  allowProposedApi: true,
  theme: {
    background: "#0d1117",
    foreground: "#c9d1d9",
    cursor: "#58a6ff",
    selectionBackground: "#264f78",
    black: "#484f58",
    red: "#ff7b72",
    green: "#3fb950",
    yellow: "#d29922",
    blue: "#58a6ff",
    magenta: "#bc8cff",
    cyan: "#39c5cf",
    white: "#b1bac4",
    brightBlack: "#6e7681",
    brightRed: "#ffa198",
    brightGreen: "#56d364",
    brightYellow: "#e3b341",
    brightBlue: "#79c0ff",
    brightMagenta: "#d2a8ff",
    brightCyan: "#56d4dd",
    brightWhite: "#f0f6fc",
  },
} as const;

function xterm(): TermLike {
  const term = new Terminal({ ...TERMINAL_OPTIONS, theme: { ...TERMINAL_OPTIONS.theme } });
  const fitAddon = new FitAddon();
  term.loadAddon(fitAddon);
  return {
    get cols() {
      return term.cols;
    },
    get rows() {
      return term.rows;
    },
    open: (el) => term.open(el),
    fit: () => fitAddon.fit(),
    write: (data) => term.write(data),
    onData: (fn) => term.onData(fn),
    dispose: () => term.dispose(),
  };
}

let factory: () => TermLike = xterm;

/** Tests replace the terminal; null restores xterm.js. */
export function setTerminalFactory(f: (() => TermLike) | null): void {
  factory = f ?? xterm;
}

export function createTerminal(): TermLike {
  return factory();
}
