import { App } from "../bridge/operations";
import { failureMessage } from "../bridge/runtime";
import type { ListedProject } from "../projects/projects";
import type { TransferStore } from "../transfers/store";
import { estimateSize, spaceNeeded, type KnownSizes } from "./estimate";
import { planDirect, planZip, type StartArgs } from "./plan";
import type { Selection } from "./selection";

export interface StartDownloadDeps {
  selection: Selection;
  sizes: KnownSizes;
  project: ListedProject;
  store: Pick<TransferStore, "addDownload" | "updateStatus">;
  flagInsufficientSpace: () => void;
  flagLowSpace: () => void;
}

// Downloads the selection directly or as one ZIP archive, after asking whether the downloads
// folder has room for what the download writes there (spaceNeeded). Each transfer enters the download list before it starts.
// True once every transfer started; a failure stops at that point and is written to the console,
// and an item whose start was refused is marked failed rather than left waiting for ever.
export async function startDownload(mode: "direct" | "zip", deps: StartDownloadDeps): Promise<boolean> {
  const { selection, sizes, project } = deps;
  try {
    const estimate = estimateSize(selection, sizes);
    const room = spaceNeeded(mode, estimate);
    if (!(await App.CanDownloadFile(room))) {
      deps.flagInsufficientSpace();
      return false;
    }
    if (await App.IsDownloadWithinSafetyMargin(room)) deps.flagLowSpace();
    const target = { id: project.id, name: project.project_name || "download" };
    const planned =
      mode === "zip"
        ? [planZip(selection, target, estimate)]
        : planDirect(selection, sizes, target, await App.GetDownloadsDirectory(), new Date());
    for (const { item, ...start } of planned) {
      const id = deps.store.addDownload(item);
      try {
        await startTransfer(start);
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

// Runs a planned start. Typed per operation, so that its arguments stay tied to the operation
// chosen at run time.
function startTransfer<K extends keyof StartArgs>({ operation, args }: { operation: K; args: StartArgs[K] }) {
  const starters: { [S in keyof StartArgs]: (...args: StartArgs[S]) => Promise<void> } = App;
  return starters[operation](...args);
}
