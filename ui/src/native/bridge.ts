// The page's one way to the native side. Everything the UI asks of the
// application goes through `invoke` and `listen` here; the shell injects
// `window.__VARNOKE__` before any page script runs.

export type Unlisten = () => void;

export interface NativeBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
  label: string;
  updateUrl: string;
  /** Address of the public IP-echo service; absent when none is configured. */
  ipEchoUrl?: string;
  dispatch?(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __VARNOKE__?: NativeBridge;
  }
}

const MISSING = "native bridge unavailable";

function native(): NativeBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__VARNOKE__;
}

/** Turns whatever a rejection carries into the plain text the UI shows. */
export function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  if (err && typeof err === "object" && "message" in err) {
    return String((err as { message: unknown }).message);
  }
  return String(err);
}

/** Calls a native command; resolves with its value, rejects with the plain error text. */
export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const b = native();
  if (!b) throw MISSING;
  try {
    return (await b.invoke(cmd, args ?? {})) as T;
  } catch (err) {
    throw errorText(err);
  }
}

/** Subscribes to a native event; the returned function unsubscribes. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  const b = native();
  if (!b) return () => {};
  return b.listen(event, handler as (payload: unknown) => void);
}

/** This window's label as the native side recorded it. */
export function windowLabel(): string {
  return native()?.label ?? "main";
}

/** Base address of the update service, without a trailing slash. */
export function updateUrl(): string {
  return (native()?.updateUrl ?? "").replace(/\/+$/, "");
}

/** Address of the public IP-echo service, or "" when none is configured. */
export function ipEchoUrl(): string {
  return native()?.ipEchoUrl ?? "";
}

export type DialogKind = "info" | "warning" | "error";

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** Native Yes/No question; resolves true for Yes. */
export function ask(message: string, opts: { title?: string; kind?: DialogKind } = {}): Promise<boolean> {
  return invoke<boolean>("plugin:dialog|ask", { message, ...opts });
}

/** Native OK/Cancel question; resolves true for OK. */
export function confirm(message: string, opts: { title?: string } = {}): Promise<boolean> {
  return invoke<boolean>("plugin:dialog|confirm", { message, ...opts });
}

/** Native message box. */
export async function message(text: string, opts: { title?: string; kind?: DialogKind } = {}): Promise<void> {
  await invoke("plugin:dialog|message", { message: text, ...opts });
}

export interface OpenOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

/** Native open dialog: a path, several paths, or null when cancelled. */
export function openDialog(opts: OpenOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { ...opts });
}

/** Native open dialog for a single path: the chosen path, or null when cancelled. */
export async function openOne(opts: Omit<OpenOptions, "multiple"> = {}): Promise<string | null> {
  const picked = await openDialog({ ...opts, multiple: false });
  return Array.isArray(picked) ? (picked[0] ?? null) : picked;
}

/** Native save dialog: the chosen path or null. */
export function saveDialog(opts: { title?: string; defaultPath?: string; filters?: FileFilter[] } = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { ...opts });
}

/** Restarts the whole application. */
export async function restartApp(): Promise<void> {
  await invoke("plugin:process|restart");
}

export function appName(): Promise<string> {
  return invoke<string>("plugin:app|name");
}

export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

export interface WindowOptions {
  label: string;
  url: string;
  title?: string;
  width?: number;
  height?: number;
  center?: boolean;
  decorations?: boolean;
  resizable?: boolean;
}

/**
 * Opens a secondary window on an app-relative address ("index.html?view=…").
 * Resolves once the native side reports the window created; rejects with its error.
 */
export function createWindow(opts: WindowOptions): Promise<void> {
  return new Promise((resolve, reject) => {
    const offs: Unlisten[] = [];
    const done = () => offs.forEach((off) => off());
    offs.push(
      listen<{ label: string }>("varnoke://window-created", (p) => {
        if (p?.label !== opts.label) return;
        done();
        resolve();
      }),
    );
    offs.push(
      listen<{ label: string; error: string }>("varnoke://window-error", (p) => {
        if (p?.label !== opts.label) return;
        done();
        reject(errorText(p.error));
      }),
    );
    invoke("plugin:webview|create_webview_window", { ...opts }).catch((err) => {
      done();
      reject(err);
    });
  });
}

export async function closeWindow(): Promise<void> {
  await invoke("plugin:window|close");
}

export async function hideWindow(): Promise<void> {
  await invoke("plugin:window|hide");
}

export async function startDragging(): Promise<void> {
  await invoke("plugin:window|start_dragging");
}

export async function toggleMaximize(): Promise<void> {
  await invoke("plugin:window|internal_toggle_maximize");
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload });
}

export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit_to", { target, event, payload });
}

export function resolveDirectory(directory: string, path?: string): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", path === undefined ? { directory } : { directory, path });
}
