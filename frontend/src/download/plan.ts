import type { App } from "../bridge/operations";
import { lastPathPart } from "../shared/path";
import type { NewDownload } from "../transfers/types";
import { batchFolderName } from "./batch_folder";
import { itemSize, type KnownSizes } from "./estimate";
import { isFolderKey, type Selection } from "./selection";

export interface DownloadProject {
  id: string;
  name: string; // the project's name, or "download"
}

// The operations that start a download, with their arguments.
export type StartArgs = {
  [K in "StartDownload" | "StartFolderDownload" | "CreateDownloadZip"]: Parameters<(typeof App)[K]>;
};

// One transfer to start: the download list's item, then the bound operation that starts it.
export type PlannedDownload = {
  [K in keyof StartArgs]: { item: NewDownload; operation: K; args: StartArgs[K] };
}[keyof StartArgs];

// The selected paths packed into one archive; the backend names and places it.
export function planZip(selection: Selection, project: DownloadProject, estimate: number): PlannedDownload {
  const paths = [...selection];
  return {
    item: {
      sourcePath: paths.length === 1 ? paths[0] : `${paths.length} items`,
      destinationPath: `${project.name}_download.zip`,
      projectId: project.id,
      projectName: project.name,
      type: "zip",
      totalSize: estimate,
    },
    operation: "CreateDownloadZip",
    args: [project.id, paths],
  };
}

// Each selected path downloaded on its own, in selection order, under its last part: straight
// into the downloads folder when it is the only one, else into one batch folder for them all.
export function planDirect(
  selection: Selection,
  sizes: KnownSizes,
  project: DownloadProject,
  downloadsDir: string,
  now: Date,
): PlannedDownload[] {
  const into = selection.length > 1 ? `${downloadsDir}/${batchFolderName(project.name, now)}` : downloadsDir;
  return selection.map((key) => {
    const size = itemSize(sizes, key);
    const destinationPath = `${into}/${lastPathPart(key) || "download"}`;
    const item: NewDownload = {
      sourcePath: key,
      destinationPath,
      projectId: project.id,
      projectName: project.name,
      type: "direct",
      totalSize: size,
    };
    return isFolderKey(key)
      ? { item, operation: "StartFolderDownload", args: [project.id, key, destinationPath, size] }
      : { item, operation: "StartDownload", args: [project.id, key, destinationPath] };
  });
}
