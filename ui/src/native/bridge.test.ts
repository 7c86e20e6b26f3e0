import { describe, expect, it } from "vitest";
import { createWindow, invoke, listen, openOne, updateUrl } from "./bridge";
import { installBridgeMock } from "../test/bridgeMock";

describe("bridge", () => {
  it("resolves values and rejects with the plain error text", async () => {
    const m = installBridgeMock();
    m.native.invoke = async (cmd) => {
      if (cmd === "get_platform_key") return "linux";
      throw new Error("Command nope not found");
    };
    await expect(invoke("get_platform_key")).resolves.toBe("linux");
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
  });

  it("rejects plainly when there is no native side", async () => {
    await expect(invoke("x")).rejects.toBe("native bridge unavailable");
    expect(listen("e", () => {})).toBeTypeOf("function");
  });

  it("strips the trailing slash of the update address", () => {
    installBridgeMock({ updateUrl: "http://127.0.0.1:17010/" });
    expect(updateUrl()).toBe("http://127.0.0.1:17010");
  });

  it("openOne asks for a single path and hands back one path or null", async () => {
    const m = installBridgeMock();
    const filters = [{ name: "JSON", extensions: ["json"] }];
    m.on("plugin:dialog|open", "/a.json");
    await expect(openOne({ title: "Pick", filters })).resolves.toBe("/a.json");
    expect(m.callsOf("plugin:dialog|open")).toEqual([{ title: "Pick", filters, multiple: false }]);
    m.on("plugin:dialog|open", ["/first", "/second"]);
    await expect(openOne({ directory: true })).resolves.toBe("/first");
    expect(m.callsOf("plugin:dialog|open")[1]).toEqual({ directory: true, multiple: false });
    m.on("plugin:dialog|open", []);
    await expect(openOne()).resolves.toBeNull();
    m.on("plugin:dialog|open", null);
    await expect(openOne()).resolves.toBeNull();
    m.on("plugin:dialog|open", () => Promise.reject(new Error("dialog failed")));
    await expect(openOne()).rejects.toBe("dialog failed");
  });

  it("waits for the window-created or window-error event of its own label", async () => {
    const m = installBridgeMock().on("plugin:webview|create_webview_window", null);
    const ok = createWindow({ label: "a", url: "index.html?view=x" });
    m.emit("varnoke://window-created", { label: "other" });
    m.emit("varnoke://window-created", { label: "a" });
    await expect(ok).resolves.toBeUndefined();
    const bad = createWindow({ label: "b", url: "index.html?view=x" });
    m.emit("varnoke://window-error", { label: "b", error: "label taken" });
    await expect(bad).rejects.toBe("label taken");
  });
});
