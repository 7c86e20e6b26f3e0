import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridgeMock, type BridgeMock, type MockedCommand } from "../../test/bridgeMock";
import LocalTerminalWindow from "./LocalTerminalWindow";
import SshTerminalWindow from "./SshTerminalWindow";
import { setTerminalFactory, type TermLike } from "./terminal";

class FakeTerm implements TermLike {
  cols = 80;
  rows = 24;
  out = "";
  input: ((d: string) => void) | null = null;
  disposed = false;
  open() {}
  fit() {}
  write(d: string) {
    this.out += d;
  }
  onData(fn: (d: string) => void) {
    this.input = fn;
    return { dispose: () => (this.input = null) };
  }
  dispose() {
    this.disposed = true;
  }
}

let term: FakeTerm;
let resizeObservers: (() => void)[] = [];

beforeEach(() => {
  setTerminalFactory(() => (term = new FakeTerm()));
  resizeObservers = [];
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(cb: () => void) {
        resizeObservers.push(cb);
      }
      observe() {}
      disconnect() {}
    },
  );
});
afterEach(() => {
  setTerminalFactory(null);
  vi.unstubAllGlobals();
});

/** The bridge mock, with the order of listener registrations and calls kept. */
function mock(answers: Partial<Record<MockedCommand, unknown>>): { m: BridgeMock; order: string[] } {
  const m = installBridgeMock();
  const order: string[] = [];
  const listen = m.native.listen;
  m.native.listen = (event, fn) => {
    order.push(`listen ${event.split(":")[0]}`);
    return listen(event, fn);
  };
  const invoke = m.native.invoke;
  m.native.invoke = (cmd, args) => {
    order.push(cmd);
    return invoke(cmd, args);
  };
  for (const [cmd, v] of Object.entries(answers)) m.on(cmd as MockedCommand, v);
  return { m, order };
}

const ESC = "\x1b";
const status = () => screen.getAllByTestId("term-status").map((e) => e.textContent).join(" | ");
const sessionOf = (m: BridgeMock, cmd: MockedCommand) => String(m.callsOf(cmd)[0].sessionId);

describe("SSH terminal window", () => {
  const answers = {
    ssh_connect_by_server_id: "Connected to box",
    ssh_write: null,
    ssh_resize: null,
    ssh_disconnect: null,
    "plugin:window|close": null,
  };

  it("listens before it connects, shows the opening lines and streams output, keys and sizes", async () => {
    const { m, order } = mock(answers);
    render(<SshTerminalWindow serverId="srv1" serverName="Box" serverHost="10.0.0.5" />);
    await waitFor(() => expect(status()).toBe("● Connected | ● Connected"));
    expect(order.slice(0, 3)).toEqual(["listen ssh_output", "listen ssh_closed", "ssh_connect_by_server_id"]);
    const id = sessionOf(m, "ssh_connect_by_server_id");
    expect(id).toMatch(/^ssh_srv1_\d+_[0-9a-z]{1,7}$/);
    expect(m.callsOf("ssh_connect_by_server_id")[0]).toEqual({ sessionId: id, serverId: "srv1" });
    expect(term.out).toBe(
      `${ESC}[1;34mVarnoke SSH Terminal${ESC}[0m\r\n${ESC}[90mConnecting to Box...${ESC}[0m\r\n\r\n${ESC}[32m✓ Connected to box${ESC}[0m\r\n`,
    );
    expect(screen.getAllByText("Box - 10.0.0.5")).toHaveLength(2);
    expect(m.callsOf("ssh_resize")).toEqual([{ sessionId: id, cols: 80, rows: 24 }]);

    act(() => m.emit(`ssh_output:${id}`, "héllo \x1b[38;5;208mcolour\x1b[0m"));
    act(() => m.emit("ssh_output:ssh_other_1_x", "not mine"));
    expect(term.out.endsWith("héllo \x1b[38;5;208mcolour\x1b[0m")).toBe(true);
    term.input!("ls\r");
    expect(m.callsOf("ssh_write")).toEqual([{ sessionId: id, data: "ls\r" }]);
    term.cols = 120;
    term.rows = 30;
    act(() => resizeObservers.forEach((cb) => cb()));
    expect(m.callsOf("ssh_resize")[1]).toEqual({ sessionId: id, cols: 120, rows: 30 });

    act(() => m.emit(`ssh_closed:${id}`, ""));
    expect(status()).toBe("● Disconnected | ● Disconnected");
    expect(term.out.endsWith(`\r\n${ESC}[33m[Connection closed]${ESC}[0m\r\n`)).toBe(true);

    fireEvent.click(document.querySelector('[data-action="close"]')!);
    await waitFor(() => expect(m.callsOf("plugin:window|close")).toHaveLength(1));
    const closeAt = order.indexOf("plugin:window|close");
    expect(order.indexOf("ssh_disconnect")).toBeLessThan(closeAt);
    expect(m.callsOf("ssh_disconnect")).toEqual([{ sessionId: id }]);
  });

  it("shows a failed connection in red and in the status bar; a failing write goes to the console only", async () => {
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const { m } = mock({ ...answers, ssh_connect_by_server_id: () => Promise.reject("Sai Username/Password: [Session(-18)] denied"), ssh_write: () => Promise.reject("Phiên SSH không tồn tại") });
    render(<SshTerminalWindow serverId="srv1" serverName="Box" serverHost="h" />);
    await waitFor(() => expect(status()).toBe("● Connection Error | ● Connection Error"));
    expect(term.out.endsWith(`${ESC}[31m✗ Connection error: Sai Username/Password: [Session(-18)] denied${ESC}[0m\r\n`)).toBe(true);
    expect(screen.getByTestId("term-error").textContent).toBe("Sai Username/Password: [Session(-18)] denied");
    expect(m.callsOf("ssh_resize")).toEqual([]);
    term.input!("x");
    await waitFor(() => expect(err).toHaveBeenCalledWith("Phiên SSH không tồn tại"));
  });

  it.each(["before", "after"])("keeps the session's order when its events come %s the opening's answer", async (when) => {
    let answer!: (text: string) => void;
    const { m } = mock({ ...answers, ssh_connect_by_server_id: () => new Promise((resolve) => (answer = resolve)) });
    render(<SshTerminalWindow serverId="srv1" serverName="Box" serverHost="h" />);
    await waitFor(() => expect(m.callsOf("ssh_connect_by_server_id")).toHaveLength(1));
    const id = sessionOf(m, "ssh_connect_by_server_id");
    const sessionEvents = () => {
      m.emit(`ssh_output:${id}`, "$ exit\r\n");
      m.emit(`ssh_output:${id}`, "logout\r\n");
      m.emit(`ssh_closed:${id}`, "Connection closed");
    };
    const opening = async () => answer("Connected to box");
    if (when === "before") {
      act(sessionEvents);
      expect(status()).toBe("● Connecting... | ● Connecting...");
      await act(opening);
    } else {
      await act(opening);
      act(sessionEvents);
    }
    expect(status()).toBe("● Disconnected | ● Disconnected");
    expect(term.out).toBe(
      `${ESC}[1;34mVarnoke SSH Terminal${ESC}[0m\r\n${ESC}[90mConnecting to Box...${ESC}[0m\r\n\r\n` +
        `${ESC}[32m✓ Connected to box${ESC}[0m\r\n$ exit\r\nlogout\r\n\r\n${ESC}[33m[Connection closed]${ESC}[0m\r\n`,
    );
    // A session that has ended is not sent its size.
    term.cols = 100;
    act(() => resizeObservers.forEach((cb) => cb()));
    expect(m.callsOf("ssh_resize")).toHaveLength(when === "before" ? 0 : 1);
  });

  it("ends its session when the page goes away or the screen unmounts, once", async () => {
    const { m } = mock(answers);
    const view = render(<SshTerminalWindow serverId="srv1" serverName="Box" serverHost="h" />);
    await waitFor(() => expect(status()).toBe("● Connected | ● Connected"));
    window.dispatchEvent(new Event("beforeunload"));
    view.unmount();
    expect(m.callsOf("ssh_disconnect")).toHaveLength(1);
    expect(term.disposed).toBe(true);
  });
});

describe("local terminal window", () => {
  it("spawns a shell in the folder and marks the end of the session", async () => {
    const { m, order } = mock({ local_terminal_spawn: "Local shell started", local_terminal_resize: null, local_terminal_disconnect: null });
    render(<LocalTerminalWindow initialPath="/srv/a.test" title="a.test" />);
    await waitFor(() => expect(status()).toBe("● connected | ● connected"));
    expect(order.slice(0, 3)).toEqual(["listen local_output", "listen local_closed", "local_terminal_spawn"]);
    const id = sessionOf(m, "local_terminal_spawn");
    expect(id).toMatch(/^local_\d+_[0-9a-z]{1,7}$/);
    expect(m.callsOf("local_terminal_spawn")[0]).toEqual({ sessionId: id, initialPath: "/srv/a.test" });
    expect(term.out).toBe(`${ESC}[1;34m[Varnoke Local Terminal]${ESC}[0m\r\n${ESC}[90mDirectory: /srv/a.test${ESC}[0m\r\n\r\n`);
    act(() => m.emit(`local_closed:${id}`, "Shell exited"));
    expect(term.out.endsWith(`\r\n${ESC}[33m[Session closed]${ESC}[0m\r\n`)).toBe(true);
    expect(status()).toBe("● disconnected | ● disconnected");
  });

  it("shows a failed spawn", async () => {
    mock({ local_terminal_spawn: () => Promise.reject("Lỗi khởi chạy shell: No such file") });
    render(<LocalTerminalWindow initialPath="" title="Terminal" />);
    await waitFor(() => expect(status()).toBe("● error | ● error"));
    expect(term.out).toContain(`${ESC}[90mDirectory: ${ESC}[0m`);
    expect(term.out.endsWith(`${ESC}[31mError: Lỗi khởi chạy shell: No such file${ESC}[0m\r\n`)).toBe(true);
  });
});
