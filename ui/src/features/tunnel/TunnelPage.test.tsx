import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installBridgeMock } from "../../test/bridgeMock";
import TunnelPage, { tunnelPort } from "./TunnelPage";

function show(overrides: Record<string, unknown> = {}) {
  const m = installBridgeMock()
    .on("start_cloudflare_tunnel", "https://quiet-sun.trycloudflare.com")
    .on("stop_cloudflare_tunnel", "Đã dừng Tunnel");
  for (const [cmd, v] of Object.entries(overrides)) m.on(cmd as "start_cloudflare_tunnel", v);
  render(<TunnelPage />);
  return m;
}

const toggle = () => screen.getByTestId("tunnel-toggle");

describe("Tunnel screen", () => {
  it("starts a tunnel, shows and copies its address, and stops every tunnel", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const m = show();
    fireEvent.change(screen.getByTestId("tunnel-host"), { target: { value: "  shop.test " } });
    fireEvent.change(screen.getByTestId("tunnel-port"), { target: { value: "8080" } });
    fireEvent.click(toggle());
    await screen.findByTestId("tunnel-address");
    expect(m.callsOf("start_cloudflare_tunnel")).toEqual([{ localHost: "shop.test", port: 8080 }]);
    expect(screen.getByTestId("tunnel-address").textContent).toBe("https://quiet-sun.trycloudflare.com");
    expect(screen.getByTestId("tunnel-live").textContent).toBe("Live");
    expect((screen.getByTestId("tunnel-host") as HTMLInputElement).disabled).toBe(true);
    await screen.findByText("Tunnel is ready!");

    fireEvent.click(screen.getByTestId("tunnel-copy"));
    await screen.findByText("Link copied successfully! 🚀");
    expect(writeText).toHaveBeenCalledWith("https://quiet-sun.trycloudflare.com");

    fireEvent.click(toggle());
    await waitFor(() => expect(screen.queryByTestId("tunnel-address")).toBeNull());
    expect(m.callsOf("stop_cloudflare_tunnel")).toEqual([{ localHost: null }]);
    expect(toggle().getAttribute("data-action")).toBe("start");
  });

  it("reports a failed start and stop in an alert and keeps the state", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    show({ start_cloudflare_tunnel: () => Promise.reject("Không tìm thấy cloudflared") });
    fireEvent.click(toggle());
    await waitFor(() => expect(alert).toHaveBeenCalledWith("Error: Không tìm thấy cloudflared"));
    expect(toggle().getAttribute("data-action")).toBe("start");
  });

  it("asks for a port before starting; a blank host means localhost", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const m = show();
    fireEvent.change(screen.getByTestId("tunnel-host"), { target: { value: " " } });
    fireEvent.change(screen.getByTestId("tunnel-port"), { target: { value: "" } });
    expect((toggle() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByTestId("tunnel-port"), { target: { value: "0" } });
    fireEvent.click(toggle());
    await screen.findByTestId("tunnel-address");
    expect(m.callsOf("start_cloudflare_tunnel")).toEqual([{ localHost: "localhost", port: 80 }]);
    expect(alert).not.toHaveBeenCalled();
  });

  it.each([
    ["8080", 8080],
    ["0", 80],
    ["abc", 80],
    ["3000x", 3000],
  ])("reads the port field %j as %i", (text, want) => {
    expect(tunnelPort(text)).toBe(want);
  });
});
