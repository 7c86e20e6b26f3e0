import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import toast from "react-hot-toast";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ExternalDatabase } from "../../native/types";
import { installBridgeMock } from "../../test/bridgeMock";
import MysqlMigrationDialog from "./MysqlMigrationDialog";

const ext = (name: string, db_type: "Standalone" | "Shared" = "Standalone"): ExternalDatabase => ({
  name,
  path: `/old/${name}`,
  size_mb: 3,
  db_type,
  file_count: 2,
});

function setup(scan: [ExternalDatabase[], boolean], running = false) {
  const m = installBridgeMock();
  m.on("plugin:dialog|open", "/old").on("plugin:dialog|ask", true);
  m.on("list_external_databases", scan);
  m.on("migrate_mysql_databases", "Đã di chuyển thành công 1 database. Vui lòng khởi động lại MySQL để áp dụng.");
  m.on("clear_mysql_password_config", null);
  const props = { onClose: vi.fn(), onSuccess: vi.fn(), onToggleMysql: vi.fn(), mysqlVersion: "10.11.6" };
  const view = render(<MysqlMigrationDialog {...props} isMysqlRunning={running} />);
  return { m, props, rerender: (r: boolean) => view.rerender(<MysqlMigrationDialog {...props} isMysqlRunning={r} />) };
}

async function scan() {
  fireEvent.click(screen.getByTestId("migration-scan"));
  await waitFor(() => expect((screen.getByTestId("migration-source") as HTMLInputElement).value).toBe("/old"));
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("MySQL migration dialog", () => {
  it("while MySQL runs shows only the stop gate, then the scan once it stopped", async () => {
    const { props, rerender } = setup([[], false], true);
    expect(screen.getByTestId("migration-gate")).toBeTruthy();
    expect(screen.queryByTestId("migration-scan")).toBeNull();
    expect(screen.queryByTestId("migrate-selected")).toBeNull();
    fireEvent.click(screen.getByTestId("migration-stop-mysql"));
    await waitFor(() => expect(props.onToggleMysql).toHaveBeenCalledTimes(1));
    rerender(false);
    expect(screen.queryByTestId("migration-gate")).toBeNull();
    expect(screen.getByTestId("migration-scan")).toBeTruthy();
  });

  it("copies each chosen database in its own call into the version's folder, and keeps the stored password", async () => {
    const { m, props } = setup([[ext("a"), ext("b"), ext("c")], false]);
    const seen: string[] = [];
    const release: (() => void)[] = [];
    m.on("migrate_mysql_databases", () => new Promise<string>((r) => release.push(() => r("ok"))));
    await scan();
    fireEvent.click(screen.getByTestId("migrate-selected"));
    for (let i = 0; i < 3; i++) {
      await waitFor(() => expect(release).toHaveLength(i + 1));
      seen.push(screen.getByTestId("migration-progress-line").textContent ?? "");
      await act(async () => release[i]());
    }
    await waitFor(() => expect(props.onSuccess).toHaveBeenCalledTimes(1));
    expect(seen).toEqual(["Imported 0/3 (0%)", "Imported 1/3 (33%)", "Imported 2/3 (67%)"]);
    expect(m.callsOf("migrate_mysql_databases")).toEqual(
      ["a", "b", "c"].map((n) => ({ sourcePath: "/old", dbNames: [n], version: "10.11.6" })),
    );
    expect(m.callsOf("clear_mysql_password_config")).toHaveLength(0);
    await waitFor(() => expect(props.onClose).toHaveBeenCalled(), { timeout: 3000 });
  });

  it("a folder without databases, or a failed scan, leaves nothing to migrate", async () => {
    const { m } = setup([[], false]);
    const error = vi.spyOn(toast, "error");
    await scan();
    expect(screen.queryByTestId("migration-list")).toBeNull();
    expect((screen.getByTestId("migrate-selected") as HTMLButtonElement).disabled).toBe(true);
    m.on("list_external_databases", () => Promise.reject("Đường dẫn không tồn tại hoặc không phải là thư mục"));
    fireEvent.click(screen.getByTestId("migration-scan"));
    await waitFor(() => expect(error).toHaveBeenCalledWith("Đường dẫn không tồn tại hoặc không phải là thư mục"));
    expect(m.callsOf("migrate_mysql_databases")).toHaveLength(0);
  });

  it("a shared tablespace offers only the clone; a declined question calls nothing", async () => {
    const { m } = setup([[ext("a", "Shared")], true]);
    await scan();
    expect(screen.getByTestId("migration-shared")).toBeTruthy();
    expect(screen.queryByTestId("migration-list")).toBeNull();
    expect(screen.queryByTestId("migrate-selected")).toBeNull();
    m.on("plugin:dialog|ask", false);
    fireEvent.click(screen.getByTestId("migration-full-clone"));
    await waitFor(() => expect(m.callsOf("plugin:dialog|ask")).toHaveLength(1));
    expect(m.callsOf("migrate_full_mysql_instance")).toHaveLength(0);
  });

  it("a full clone shows its own answer for 8 s, clears the stored password and closes 1.5 s later", async () => {
    const { m, props } = setup([[ext("a", "Shared")], true]);
    const success = vi.spyOn(toast, "success");
    m.on("migrate_full_mysql_instance", "Nhân bản dữ liệu thành công!");
    await scan();
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    fireEvent.click(screen.getByTestId("migration-full-clone"));
    await vi.waitFor(() => expect(props.onSuccess).toHaveBeenCalledTimes(1));
    expect(success).toHaveBeenCalledWith("Nhân bản dữ liệu thành công!", { duration: 8000 });
    expect(m.callsOf("migrate_full_mysql_instance")).toEqual([{ sourcePath: "/old", version: "10.11.6" }]);
    expect(m.callsOf("clear_mysql_password_config")).toEqual([{ version: "10.11.6" }]);
    vi.advanceTimersByTime(1400);
    expect(props.onClose).not.toHaveBeenCalled();
    vi.advanceTimersByTime(200);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it("a failed full clone keeps the password and the dialog", async () => {
    const { m, props } = setup([[ext("a", "Shared")], true]);
    const error = vi.spyOn(toast, "error");
    m.on("migrate_full_mysql_instance", () => Promise.reject("Thư mục nguồn không hợp lệ"));
    await scan();
    fireEvent.click(screen.getByTestId("migration-full-clone"));
    await waitFor(() => expect(error).toHaveBeenCalledWith("Thư mục nguồn không hợp lệ"));
    expect(m.callsOf("clear_mysql_password_config")).toHaveLength(0);
    expect(props.onSuccess).not.toHaveBeenCalled();
    expect(props.onClose).not.toHaveBeenCalled();
  });
});
