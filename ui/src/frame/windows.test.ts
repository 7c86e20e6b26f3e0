import { describe, expect, it } from "vitest";
import { installBridgeMock } from "../test/bridgeMock";
import {
  cleanLabelPart,
  ftpClientProps,
  ftpClientWindow,
  localTerminalProps,
  localTerminalWindow,
  mysqlTablesProps,
  mysqlTablesWindow,
  openWindow,
  postgresTablesProps,
  postgresTablesWindow,
  randomPart,
  sshTerminalProps,
  sshTerminalWindow,
} from "./windows";

describe("secondary windows", () => {
  it("builds labels and addresses with encoded values", () => {
    const rand = () => 0.123456789;
    expect(randomPart(rand)).toBe((0.123456789).toString(36).slice(2, 9));
    expect(randomPart(() => 0)).toBe("");
    expect(cleanLabelPart("My-Shop.db_2")).toBe("myshopdb2");
    const t = mysqlTablesWindow("My-Shop.db", "10.11.6", "Manage My-Shop.db", 1700000000000, rand);
    expect(t.label).toBe(`table_view_myshopdb_1700000000000_${randomPart(rand)}`);
    expect(t.url).toBe("/?view=tables&db=My-Shop.db&version=10.11.6");
    expect(postgresTablesWindow("a b&c", "15", "x", 5)).toMatchObject({
      label: "postgres_table_view_abc_5",
      url: "/?view=postgres_tables&db=a%20b%26c&version=15",
      width: 1000,
      height: 700,
    });
    expect(localTerminalWindow("s1", "/srv/a b", "a.test", 7, rand)).toMatchObject({
      url: "index.html?view=local_terminal&path=%2Fsrv%2Fa%20b&title=a.test",
      title: "a.test - Terminal",
      width: 800,
      height: 500,
      center: false,
      decorations: true,
    });
    expect(ftpClientWindow("9", "Prod", "1.2.3.4", 7, rand)).toMatchObject({
      url: "/?view=ftp_client&serverId=9&serverName=Prod&serverHost=1.2.3.4",
      title: "Prod - 1.2.3.4",
      decorations: false,
      center: true,
    });
  });

  it("asks the shell for the window and waits for its answer", async () => {
    const m = installBridgeMock().on("plugin:webview|create_webview_window", (args: Record<string, unknown>) => {
      queueMicrotask(() => m.emit("varnoke://window-created", { label: args.label }));
      return null;
    });
    const spec = postgresTablesWindow("db", "15", "t", 1);
    await openWindow(spec);
    expect(m.callsOf("plugin:webview|create_webview_window")).toEqual([spec]);
  });

  const query = (url: string) => new URLSearchParams(url.slice(url.indexOf("?")));
  it.each([
    ["local terminal", localTerminalWindow("s1", "/srv/a b&c", "a.test").url, localTerminalProps, { initialPath: "/srv/a b&c", title: "a.test" }],
    ["file manager", ftpClientWindow("9", "Prod & Co", "1.2.3.4").url, ftpClientProps, { serverId: "9", serverName: "Prod & Co", serverHost: "1.2.3.4" }],
    ["SSH terminal", sshTerminalWindow("9", "a=b", "h").url, sshTerminalProps, { serverId: "9", serverName: "a=b", serverHost: "h" }],
    ["MySQL tables", mysqlTablesWindow("my db", "8.0", "t").url, mysqlTablesProps, { db: "my db", version: "8.0" }],
    ["PostgreSQL tables", postgresTablesWindow("a b&c", "16", "t").url, postgresTablesProps, { db: "a b&c", version: "16" }],
  ])("the %s window reads back what its address was built with", (_, url, read, props) => {
    expect((read as (q: URLSearchParams) => unknown)(query(url))).toEqual(props);
  });

  it("a window whose address lacks a parameter reads its fallback", () => {
    const none = new URLSearchParams("");
    expect(localTerminalProps(none)).toEqual({ initialPath: "", title: "Terminal" });
    expect([ftpClientProps(none).serverName, sshTerminalProps(none).serverName]).toEqual(["FTP Client", "SSH Server"]);
    expect([mysqlTablesProps(none).version, postgresTablesProps(none).version]).toEqual(["5.7", "15"]);
  });
});
