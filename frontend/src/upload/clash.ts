import type { ProjectFolder } from "../bridge/records";
import { lastPathPart } from "../shared/path";
import { labelOf } from "./label";

// Whether the first source is a folder: a name with no extension, a hidden name (".config"), or
// any source in which more than one file was counted.
export function countsAsFolder(name: string, totalFiles: number): boolean {
  return !name.includes(".") || name.startsWith(".") || totalFiles > 1;
}

// The folder at the destination that an upload of `sources` would write into, if any: the backend
// stores an uploaded folder under its label, so a sub-folder of that name receives its files.
export function clashingFolder(
  sources: readonly string[],
  totalFiles: number,
  destinationFolders: readonly ProjectFolder[],
): ProjectFolder | null {
  if (sources.length === 0) return null;
  const name = lastPathPart(sources[0]);
  if (!countsAsFolder(name, totalFiles)) return null;
  const label = labelOf(name);
  return destinationFolders.find((folder) => folder.name === label) ?? null;
}
