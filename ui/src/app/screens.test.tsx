import { render, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installBridgeMock } from "../test/bridgeMock";
import { ftpClientWindow, localTerminalWindow, mysqlTablesWindow, postgresTablesWindow, sshTerminalWindow } from "../frame/windows";
import { secondaryView } from "./screens";

describe("secondary windows from their address", () => {
  it("a MySQL tables window without a version works on 5.7", async () => {
    const m = installBridgeMock();
    m.on("get_tables", []);
    render(<>{secondaryView("?view=tables&db=shop")}</>);
    await waitFor(() => expect(m.callsOf("get_tables")).toEqual([{ version: "5.7", dbName: "shop" }]));
  });

  it("every window the screens open has its view", () => {
    const urls = [
      localTerminalWindow("s", "/", "h").url,
      ftpClientWindow("1", "n", "h").url,
      sshTerminalWindow("1", "n", "h").url,
      mysqlTablesWindow("d", "8.0", "t").url,
      postgresTablesWindow("d", "16", "t").url,
    ];
    expect(urls.filter((url) => secondaryView(url.slice(url.indexOf("?"))) === null)).toEqual([]);
  });

  it("an unknown or missing view asks for the frame", () => {
    expect(secondaryView("")).toBeNull();
    expect(secondaryView("?view=toString")).toBeNull();
  });
});
