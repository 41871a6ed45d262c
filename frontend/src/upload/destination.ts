import type { ProjectFolder } from "../bridge/records";

// Where in the project an upload goes. The project's top has no folder record of its own here.
export interface Destination {
  destinationPath: string; // as the field shows it
  destinationFolder: ProjectFolder | null; // null: the project's top
  destinationFolders: readonly ProjectFolder[]; // the chosen folder's sub-folders, for the clash check
}

export const noDestination: Destination = { destinationPath: "", destinationFolder: null, destinationFolders: [] };

export const rootText = "Root";
export const emptyRootText = "Root (no folders exist)";

// A folder's tree path ("Clients.ACME") as the field shows it: "Clients / ACME".
export function displayPath(treePath: string): string {
  return treePath.split(".").join(" / ");
}

export function folderDestination(folder: ProjectFolder, subFolders: readonly ProjectFolder[]): Destination {
  return { destinationPath: displayPath(folder.path), destinationFolder: folder, destinationFolders: subFolders };
}

// The project's top; `topFolders` are the folders directly in it.
export function topDestination(topFolders: readonly ProjectFolder[]): Destination {
  return {
    destinationPath: topFolders.length === 0 ? emptyRootText : rootText,
    destinationFolder: null,
    destinationFolders: topFolders,
  };
}

function isTop(destination: Destination): boolean {
  return destination.destinationPath === rootText || destination.destinationPath.includes("(no folders exist)");
}

// The subfolder path the backend's StartUpload takes: slash-separated, empty for the project's top.
export function subfolderPath(destination: Destination): string {
  if (isTop(destination)) return "";
  return destination.destinationFolder?.path.replaceAll(".", "/") ?? "";
}
