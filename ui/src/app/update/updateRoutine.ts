// The self-update routine of every window: asks the update service for a
// newer version and, when the user agrees, stops the local servers and the
// tunnels, downloads and installs the update with a live percentage and
// restarts. One run at a time; none while offline. Its diagnostic lines go to
// the developer console only.
import type { TextKey } from "../../i18n";
import type { DialogKind } from "../../native/bridge";
import { errorText } from "../../native/bridge";
import type { DownloadEvent, UpdateDescriptor } from "../../native/updater";

export interface UpdateView {
  isUpdating: boolean;
  updateMessage: string;
  /** 0 to 100; the overlay's bar shows only above 0. */
  updateProgress: number;
}

export interface UpdateDeps {
  check(): Promise<UpdateDescriptor | null>;
  ask(message: string, opts: { title: string; kind: DialogKind }): Promise<boolean>;
  stopService(serviceId: string): Promise<unknown>;
  stopTunnels(): Promise<unknown>;
  downloadAndInstall(update: UpdateDescriptor, onEvent: (e: DownloadEvent) => void): Promise<void>;
  restart(): Promise<void>;
  sleep(ms: number): Promise<void>;
  online(): boolean;
  t(key: TextKey, values?: Record<string, unknown>): string;
  show(patch: Partial<UpdateView>): void;
  /** After a failed update: the servers were stopped, so their records are read again. */
  afterFailure?(): void;
  console?: Pick<Console, "log" | "warn" | "error">;
}

export const STOP_PAUSE_MS = 1500;

/** received ÷ total × 100, halves rounded up, never above 100. */
export function percentOf(received: number, total: number): number {
  return Math.min(100, Math.floor((received / total) * 100 + 0.5));
}

/** Makes `checkForUpdate` for one window: each call is one run. */
export function createUpdateRoutine(deps: UpdateDeps): () => Promise<void> {
  const log = deps.console ?? console;
  let busy = false;

  async function downloadAndInstall(update: UpdateDescriptor): Promise<void> {
    let received = 0;
    let total = 0;
    try {
      await deps.downloadAndInstall(update, (e) => {
        if (e.event === "Started") {
          total = e.data.contentLength ?? 0;
          log.log(`[UPDATER] Bắt đầu tải, tổng dung lượng: ${total} bytes`);
          deps.show({ updateMessage: deps.t("app.update_downloading") });
        } else if (e.event === "Progress") {
          received += e.data.chunkLength;
          if (total > 0) {
            const percent = percentOf(received, total);
            deps.show({ updateProgress: percent, updateMessage: deps.t("app.update_downloading_percent", { percent }) });
            if (percent % 10 === 0) log.log(`[UPDATER] Đã tải ${percent}% (${received}/${total} bytes)`);
          }
        } else if (e.event === "Finished") {
          log.log("[UPDATER] Tải xong, đang cài đặt");
          deps.show({ updateMessage: deps.t("app.update_installing"), updateProgress: 100 });
        }
      });
      log.log("[UPDATER] Cài đặt xong, đang khởi động lại ứng dụng");
      await deps.restart();
    } catch (err) {
      const text = errorText(err);
      log.error(`[UPDATER] Cập nhật thất bại: ${text}`);
      try {
        await deps.ask(deps.t("app.update_error_body", { error: text }), {
          title: deps.t("app.update_error_title"),
          kind: "error",
        });
      } catch (dialogErr) {
        log.error(`Không thể hiện hộp thoại lỗi cập nhật: ${errorText(dialogErr)}`);
      }
      deps.afterFailure?.();
    } finally {
      deps.show({ isUpdating: false });
    }
  }

  async function stopEverything(): Promise<void> {
    const steps: [string, () => Promise<unknown>][] = [
      ["apache", () => deps.stopService("apache")],
      ["mysql", () => deps.stopService("mysql")],
      ["postgresql", () => deps.stopService("postgresql")],
      ["tunnels", () => deps.stopTunnels()],
    ];
    for (const [what, stop] of steps) {
      try {
        await stop();
        log.log(`[UPDATER] Đã dừng ${what}`);
      } catch (err) {
        log.warn(`[UPDATER] Không dừng được ${what}: ${errorText(err)}`);
      }
    }
  }

  return async function checkForUpdate(): Promise<void> {
    if (busy) return;
    busy = true;
    try {
      if (!deps.online()) return;
      log.log("Đang kiểm tra bản cập nhật...");
      const update = await deps.check();
      if (!update) return;
      log.log(`Có phiên bản mới: ${update.version}`);
      const yes = await deps.ask(
        deps.t("app.update_available_body", { version: update.version, body: update.body ?? "" }),
        { title: deps.t("app.update_available_title"), kind: "info" },
      );
      if (!yes) {
        log.log("Người dùng đã từ chối cập nhật");
        return;
      }
      deps.show({ isUpdating: true, updateMessage: deps.t("app.update_stopping_services") });
      log.log("[UPDATER] Đang dừng các dịch vụ trước khi cập nhật");
      await stopEverything();
      await deps.sleep(STOP_PAUSE_MS);
      deps.show({ updateMessage: deps.t("app.update_connecting"), updateProgress: 0 });
      await downloadAndInstall(update);
    } catch (err) {
      log.error(`Lỗi kiểm tra cập nhật: ${errorText(err)}`);
    } finally {
      busy = false;
    }
  };
}
