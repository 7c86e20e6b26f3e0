import { fireEvent, screen, waitFor } from "@testing-library/react";
import toast from "react-hot-toast";
import { afterEach, describe, expect, it, vi } from "vitest";
import { showInFrame } from "../../test/helpers";
import DatabaseScreen from "./DatabaseScreen";

afterEach(() => vi.restoreAllMocks());

describe("Database screen", () => {
  it("shows in the migration dialog why stopping MySQL failed", async () => {
    const error = vi.spyOn(toast, "error");
    const { store } = await showInFrame(<DatabaseScreen />, {
      check_service_status: ({ serviceId }: Record<string, unknown>) => (serviceId === "mysql" ? 55 : null),
      get_databases: [],
      stop_service: () => Promise.reject("Không thể dừng tiến trình 55"),
    });
    fireEvent.click(await screen.findByTestId("open-migration"));
    fireEvent.click(await screen.findByTestId("migration-stop-mysql"));
    await waitFor(() => expect(error).toHaveBeenCalledWith("Không thể dừng tiến trình 55"));
    expect(store.getState().services.find((s) => s.id === "mysql")?.isRunning).toBe(true);
    expect(screen.getByTestId("migration-gate")).toBeTruthy();
  });
});
