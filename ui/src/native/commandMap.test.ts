import { describe, expect, it } from "vitest";
import { installBridgeMock } from "../test/bridgeMock";
import { getPlatformKey } from "./commands/host";
import { syncVhosts } from "./commands/vhosts";

describe("typed commands", () => {
  it("send their arguments (an empty object for none) and pass answers and error texts on", async () => {
    const m = installBridgeMock()
      .on("get_platform_key", "linux")
      .on("sync_vhosts", () => Promise.reject(new Error("Lỗi ghi file hosts")));
    await expect(getPlatformKey()).resolves.toBe("linux");
    const vhosts = [{ id: "1", hostname: "a.test", path: "/srv/a", active: true, php_version: null }];
    await expect(syncVhosts({ vhosts, port: 8080, documentRoot: "/srv" })).rejects.toBe("Lỗi ghi file hosts");
    expect(m.calls).toEqual([
      { cmd: "get_platform_key", args: {} },
      { cmd: "sync_vhosts", args: { vhosts, port: 8080, documentRoot: "/srv" } },
    ]);
  });
});
