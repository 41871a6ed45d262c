import { childPath, isFolderKey, type Selection } from "./selection";

// Sizes the browser has seen, by selection key: a folder's "size_bytes" from the folder lists
// and each file of the file pages loaded, wherever in the project they were shown.
export type KnownSizes = Readonly<Record<string, number>>;

export function withFolders(sizes: KnownSizes, path: string, folders: readonly { name: string; size_bytes?: number }[]): KnownSizes {
  const next = { ...sizes };
  for (const folder of folders) next[`${childPath(path, folder.name)}/`] = folder.size_bytes ?? 0;
  return next;
}

export function withFiles(sizes: KnownSizes, path: string, files: readonly { key: string; size: number }[]): KnownSizes {
  const next = { ...sizes };
  for (const file of files) next[childPath(path, file.key)] = file.size;
  return next;
}

// One selected item's size: a folder's own size when the service gave one, else the files seen
// inside it; a file's size when seen; 0 when unknown.
export function itemSize(sizes: KnownSizes, key: string): number {
  if (!isFolderKey(key)) return sizes[key] ?? 0;
  if (sizes[key]) return sizes[key];
  return Object.entries(sizes)
    .filter(([seen]) => !isFolderKey(seen) && seen.startsWith(key))
    .reduce((sum, [, size]) => sum + size, 0);
}

export function estimateSize(selection: Selection, sizes: KnownSizes): number {
  return selection.reduce((sum, key) => sum + itemSize(sizes, key), 0);
}

// Headroom for a ZIP archive's own records: each entry's headers and central-directory record
// (about 100 bytes and its name twice) for thousands of entries, and the end records.
const ZIP_RECORDS = 1024 * 1024;

// The room a download of `estimate` bytes needs in the downloads folder. A ZIP's items are
// gathered in a folder beside the archive and removed only once the archive is whole, so both are
// on disk at once; Deflate keeps data it cannot shrink in stored blocks with 5 bytes of framing
// each (zlib's bound is about 0.03%), so a thousandth more is kept for the archive.
export function spaceNeeded(mode: "direct" | "zip", estimate: number): number {
  if (mode === "direct") return estimate;
  return 2 * estimate + Math.ceil(estimate / 1000) + ZIP_RECORDS;
}
