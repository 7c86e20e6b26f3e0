// A stand-in for the native side in unit tests: commands answer from a table
// of handlers, calls are recorded, and tests can deliver events.
import type { NativeBridge } from "../native/bridge";
import type { CommandName } from "../native/commandMap";

/** A command of the table or one of the shell's own ("plugin:…"). */
export type MockedCommand = CommandName | `plugin:${string}`;

export type Handler = (args: Record<string, unknown>) => unknown;

export interface BridgeMock {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handlers: Map<string, Handler>;
  on(cmd: MockedCommand, handler: Handler | unknown): BridgeMock;
  emit(event: string, payload: unknown): void;
  callsOf(cmd: MockedCommand): Record<string, unknown>[];
  native: NativeBridge;
}

export function installBridgeMock(opts: { label?: string; updateUrl?: string } = {}): BridgeMock {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const mock: BridgeMock = {
    calls: [],
    handlers: new Map(),
    on(cmd, handler) {
      mock.handlers.set(cmd, typeof handler === "function" ? (handler as Handler) : () => handler);
      return mock;
    },
    emit(event, payload) {
      for (const fn of [...(listeners.get(event) ?? [])]) fn(payload);
    },
    callsOf(cmd) {
      return mock.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    native: {
      label: opts.label ?? "main",
      updateUrl: opts.updateUrl ?? "http://127.0.0.1:9",
      async invoke(cmd, args) {
        const a = args ?? {};
        mock.calls.push({ cmd, args: a });
        const h = mock.handlers.get(cmd);
        if (!h) throw `not implemented yet: ${cmd}`;
        return await h(a);
      },
      listen(event, handler) {
        let set = listeners.get(event);
        if (!set) listeners.set(event, (set = new Set()));
        set.add(handler);
        return () => set!.delete(handler);
      },
    },
  };
  window.__VARNOKE__ = mock.native;
  return mock;
}
