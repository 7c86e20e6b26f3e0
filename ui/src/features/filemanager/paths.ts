// Paths, sizes and times as the file manager joins and shows them.
//
// Local paths on Linux use "/" only; the backslash separator and drive roots
// are kept for paths that plainly are drive paths ("C:\…"), so a Linux folder
// whose name holds a backslash is not split at it. Only "", "/" and a bare
// drive are roots: a short folder such as "/ab" can still be left upwards.

const DRIVE_PATH = /^[A-Za-z]:\\/;
const DRIVE_ROOT = /^[A-Za-z]:[\\/]?$/;

export function localSeparator(path: string): "/" | "\\" {
  return DRIVE_PATH.test(path) ? "\\" : "/";
}

export function isLocalRoot(path: string): boolean {
  return path === "" || path === "/" || DRIVE_ROOT.test(path);
}

export function localChild(path: string, name: string): string {
  const sep = localSeparator(path);
  return path.endsWith(sep) ? path + name : path + sep + name;
}

export function localParent(path: string): string {
  const sep = localSeparator(path);
  const parts = path.split(sep);
  parts.pop();
  let up = parts.join(sep);
  if (up === "") up = sep;
  else if (/^[A-Za-z]:$/.test(up)) up += sep;
  return up;
}

/** Where a downloaded file lands: the empty path means the root. */
export function downloadTarget(localPath: string, name: string): string {
  return localPath.endsWith("/") || localPath.endsWith("\\") ? localPath + name : `${localPath}/${name}`;
}

export function remoteChild(path: string, name: string): string {
  return path.endsWith("/") ? path + name : `${path}/${name}`;
}

export function remoteParent(path: string): string {
  const parts = path.split("/").filter((p) => p !== "");
  parts.pop();
  return `/${parts.join("/")}`;
}

const UNITS = ["B", "KB", "MB", "GB"];

/** "--" for 0; sizes of 1024 GB and more stay in GB. */
export function formatSize(size: number): string {
  if (!size) return "--";
  const i = Math.min(Math.floor(Math.log(size) / Math.log(1024)), UNITS.length - 1);
  return `${parseFloat((size / 1024 ** i).toFixed(2))} ${UNITS[i]}`;
}

export function formatTime(seconds: number): string {
  return seconds ? new Date(seconds * 1000).toLocaleString() : "--";
}
