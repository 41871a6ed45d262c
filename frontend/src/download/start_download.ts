import { call, failureMessage } from "../bridge/runtime";
import type { Project } from "../projects/projects";
import type { TransferStore } from "../transfers/store";
import { estimateSize, type KnownSizes } from "./estimate";
import { planDirect, planZip } from "./plan";
import type { Selection } from "./selection";

export interface StartDownloadDeps {
  selection: Selection;
  sizes: KnownSizes;
  project: Project;
  store: Pick<TransferStore, "addDownload" | "updateStatus">;
  flagInsufficientSpace: () => void;
  flagLowSpace: () => void;
}

// Downloads the selection directly or as one ZIP archive, after asking whether the downloads
// folder has room for the estimate. Each transfer enters the download list before it starts.
// True once every transfer started; a failure stops at that point and is written to the console,
// and an item whose start was refused is marked failed rather than left waiting for ever.
export async function startDownload(mode: "direct" | "zip", deps: StartDownloadDeps): Promise<boolean> {
  const { selection, sizes, project } = deps;
  try {
    const estimate = estimateSize(selection, sizes);
    if (!(await call<boolean>("App", "CanDownloadFile", estimate))) {
      deps.flagInsufficientSpace();
      return false;
    }
    if (await call<boolean>("App", "IsDownloadWithinSafetyMargin", estimate)) deps.flagLowSpace();
    const target = { id: project.id, name: project.project_name || "download" };
    const planned =
      mode === "zip"
        ? [planZip(selection, target, estimate)]
        : planDirect(selection, sizes, target, await call<string>("App", "GetDownloadsDirectory"), new Date());
    for (const { item, operation, args } of planned) {
      const id = deps.store.addDownload(item);
      try {
        await call("App", operation, ...args);
      } catch (reason) {
        deps.store.updateStatus("downloads", id, "error", `Failed to start: ${failureMessage(reason)}`);
        throw reason;
      }
    }
    return true;
  } catch (reason) {
    console.error(`Failed to start the ${mode} download:`, reason);
    return false;
  }
}
