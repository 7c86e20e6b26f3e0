// The shell's self-update operations (granted to the main window only): the
// check, and the download and installation with its progress notifications.
import { invoke, listen } from "./bridge";

/** A newer version the update service offers. */
export interface UpdateDescriptor {
  /** The handle the shell keeps the found update under. */
  rid: number;
  currentVersion: string;
  /** The offered version, without a leading "v". */
  version: string;
  date: string | null;
  /** The release notes. */
  body: string | null;
  rawJson: unknown;
}

/** The notifications of a download, in the order the shell sends them. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** Asks the update service; null when no newer version is offered. */
export async function checkForUpdate(): Promise<UpdateDescriptor | null> {
  return (await invoke<UpdateDescriptor | null>("plugin:updater|check")) ?? null;
}

let channels = 0;

/**
 * Downloads the update, checks its signature and hands it to the installer,
 * reporting the download to `onEvent`. After a successful hand-over the
 * application ends; a failure rejects with the shell's text.
 */
export async function downloadAndInstall(update: UpdateDescriptor, onEvent: (e: DownloadEvent) => void): Promise<void> {
  const channel = `update_${Date.now()}_${++channels}`;
  const off = listen<DownloadEvent>(`updater://progress/${channel}`, onEvent);
  try {
    await invoke("plugin:updater|download_and_install", { rid: update.rid, channel });
  } finally {
    off();
  }
}
