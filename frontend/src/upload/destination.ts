// A folder of a project as the service keeps it; only the fields the page reads.
export interface ProjectFolder {
  id: string;
  name: string;
  path: string;
}

// Where in the project an upload goes. The project's top has no folder of its own.
export interface Destination {
  destinationPath: string; // as the field shows it
  destinationFolder: ProjectFolder | null; // null: the project's top
  destinationFolders: readonly ProjectFolder[]; // the folders offered below the current one
}

export const noDestination: Destination = { destinationPath: "", destinationFolder: null, destinationFolders: [] };
export const projectTop: Destination = { destinationPath: "Root", destinationFolder: null, destinationFolders: [] };

// The subfolder path the backend's StartUpload takes: empty for the project's top.
export function subfolderPath(destination: Destination): string {
  return destination.destinationFolder?.path ?? "";
}
