// How far a running version download is, from the native side's
// "download_progress" events: a percentage when the archive's size is known,
// else the megabytes received so far. Nothing until the first event.
import { useEffect, useState } from "react";
import { on, type DownloadProgress as Progress } from "../native/events";

export function progressText(received: number, total: number | null): string {
  if (total && total > 0) return `${Math.min(100, Math.floor((received * 100) / total))}%`;
  return `${(received / (1024 * 1024)).toFixed(1)} MB`;
}

export default function DownloadProgress({ kind, version }: { kind: Progress["kind"]; version: string }) {
  const [text, setText] = useState("");
  useEffect(() => {
    setText("");
    return on("download_progress", (p) => {
      if (p?.kind === kind && p.version === version) setText(progressText(p.received, p.total));
    });
  }, [kind, version]);
  if (!text) return null;
  return (
    <span data-testid="download-progress" className="ml-1 tabular-nums">
      {text}
    </span>
  );
}
