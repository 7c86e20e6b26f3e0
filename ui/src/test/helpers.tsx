import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { FrameProvider } from "../frame/context";
import { FrameStore } from "../frame/store";
import { installBridgeMock, type BridgeMock, type MockedCommand } from "./bridgeMock";

/** Console lines without their time stamps. */
export function consoleTexts(store: FrameStore): string[] {
  return store.getState().consoleLines.map((l, i) => (i === 0 ? l : l.replace(/^\[[^\]]*\] /, "")));
}

export function jsonResponse(body: unknown, status = 200): Response {
  return new Response(typeof body === "string" ? body : JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json" },
  });
}

export const noSleep = async () => {};

/** A native side with an installed stack: every command the frame needs answers. */
export function stackMock(overrides: Partial<Record<MockedCommand, unknown>> = {}): BridgeMock {
  const m = installBridgeMock();
  const defaults: Partial<Record<MockedCommand, unknown>> = {
    "plugin:app|version": "0.2.5",
    get_platform_key: "linux",
    init_document_root: "/home/u/didazidod/www",
    get_php_versions: ["8.2.7"],
    get_mysql_versions: ["10.11.6"],
    get_postgresql_versions: ["15.8"],
    get_machine_id: "machine-1",
    check_service_status: null,
    get_vhosts: [],
    sync_vhosts: "ok",
    stop_service: "Đã dừng",
    start_apache: "Đã gọi lệnh khởi động (PID: 4242). Vui lòng check log nếu không lên xanh.",
    start_mysql: "PID: 77",
    start_postgresql: "PID: 88",
    exit_app: null,
  };
  for (const [cmd, v] of Object.entries({ ...defaults, ...overrides })) m.on(cmd as MockedCommand, v);
  return m;
}

export function makeStore(fetchImpl?: typeof fetch): FrameStore {
  return new FrameStore({
    sleep: noSleep,
    prefersDark: false,
    fetch: fetchImpl ?? (async () => jsonResponse({}, 404)),
  });
}

/**
 * A loaded frame on a stack mock with `ui` rendered inside it; calls of the
 * start-up are forgotten so a test sees only what the screen asked.
 */
export async function showInFrame(
  ui: ReactElement,
  overrides: Partial<Record<MockedCommand, unknown>> = {},
  fetchImpl?: typeof fetch,
): Promise<{ m: BridgeMock; store: FrameStore }> {
  const m = stackMock(overrides);
  const store = makeStore(fetchImpl);
  await store.load();
  m.calls.length = 0;
  render(<FrameProvider store={store}>{ui}</FrameProvider>);
  return { m, store };
}
