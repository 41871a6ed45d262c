// Label and size texts, formed exactly as the desktop program forms them so records match its keys.

/** Letters, digits and single inner underscores; anything else becomes "_". */
export function toLabel(name: string): string {
  const label = Array.from(name)
    .map((c) => (/^[A-Za-z0-9_]$/.test(c) ? c : "_"))
    .join("")
    .replace(/_+/g, "_")
    .replace(/^_|_$/g, "");
  return label || "unnamed";
}

export const projectLabel = (name: string) => toLabel(name).toLowerCase();

/** "a/b c\\d" -> "a.b_c.d"; a path of separators only gives "". */
export function toTreePath(path: string): string {
  return path.split(/[/\\]/).filter(Boolean).map(toLabel).join(".");
}

/** The key prefix of a project's objects, ending in "/". */
export const projectPrefix = (label: string) => `projects/${label}/`;

/** Tree path of the folder holding a key under a project prefix ("" at the top). */
export function folderPathOfKey(prefix: string, key: string): string {
  const parts = key.slice(prefix.length).split("/");
  return toTreePath(parts.slice(0, -1).join("/"));
}

const UNITS = ["B", "KB", "MB", "GB", "TB", "PB"];

/** 1536 -> "1.5 KB"; bytes below 1024 stay whole ("0 B"). */
export function formatBytes(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (Math.abs(value) >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return unit === 0 ? `${value} B` : `${value.toFixed(1)} ${UNITS[unit]}`;
}
