// The frame's catalogue and the Settings screen's release notes against the
// stand-in update service on loopback.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startUpdateService, type UpdateService } from "../../../tests/update-service/server.mjs";
import { FrameProvider } from "../frame/context";
import { FrameStore } from "../frame/store";
import i18n from "../i18n";
import SettingsPage from "../features/settings/SettingsPage";
import { installBridgeMock, type MockedCommand } from "../test/bridgeMock";
import { noSleep } from "../test/helpers";

let service: UpdateService;
beforeAll(async () => {
  service = await startUpdateService();
});
afterAll(() => service.close());

function nativeSide() {
  const m = installBridgeMock({ updateUrl: service.url + "/" });
  for (const [cmd, v] of Object.entries({
    "plugin:app|version": "0.2.5",
    get_platform_key: "linux",
    init_document_root: "/srv/www",
    get_php_versions: ["8.2.7"],
    get_mysql_versions: [],
    get_postgresql_versions: [],
    get_machine_id: "m",
    check_service_status: null,
    get_mysql_config: "[mysqld]",
  })) m.on(cmd as MockedCommand, v);
  return m;
}

// A loaded machine may answer on loopback later than the frame's half-second
// bound; these tests are about what the catalogue holds, not that bound.
const patient = { sleep: noSleep, prefersDark: true, catalogueWaitMs: 10_000 };

describe("against the stand-in update service", () => {
  it("loads this platform's catalogues and selects their first versions", async () => {
    nativeSide();
    const store = new FrameStore(patient);
    await store.load();
    const s = store.getState();
    expect(s.platformKey).toBe("linux");
    expect(Object.keys(s.mysqlAssets)).toEqual(["8.0.36", "5.7.44"]);
    expect(s.mysqlAssets["8.0.36"]).toBe(`${service.url}/files/mysql/linux/mysql-8.0.36.zip`);
    expect(s.postgresqlAssets).toEqual({ "16.2": `${service.url}/files/postgresql/linux/postgresql-16.2.zip` });
    expect([s.selectedMysqlVersion, s.selectedPostgresqlVersion]).toEqual(["8.0.36", "16.2"]);
  });

  it("shows the release notes of the interface language with the current version marked", async () => {
    nativeSide();
    const store = new FrameStore(patient);
    await store.load();
    await act(async () => void (await i18n.changeLanguage("vi")));
    render(
      <FrameProvider store={store}>
        <SettingsPage options={{ sleep: noSleep }} />
      </FrameProvider>,
    );
    fireEvent.click(document.querySelector('[data-tab="release_notes"]')!);
    await screen.findByText("Bản cho Linux");
    expect(screen.getByText("CURRENT").closest("li")!.getAttribute("data-version")).toBe("0.2.5");
    expect(service.requests.at(-1)).toEqual({ method: "GET", path: "/api/get-release-note?platform=linux&lang=vi" });
  });

  it("ignores a failing catalogue", async () => {
    nativeSide();
    await fetch(`${service.url}/__fail?path=/api/get-assets&status=503`);
    const store = new FrameStore({ sleep: noSleep, prefersDark: true });
    await store.load();
    expect(store.getState().mysqlAssets).toEqual({});
    expect(store.getState().platformKey).toBe("");
    expect(store.getState().services[0].port).toBe(8080);
  });
});
