import { useMemo } from "react";
import type { ListedProject } from "../projects/projects";
import { secondaryButton } from "../shared/buttons";
import { fieldControl } from "../shared/form_parts";
import { Modal } from "../shared/modal";
import { useTransfers } from "../transfers/transfers_context";
import { isActive } from "../transfers/types";
import { BrowsePanel, PathCrumbs } from "./browse_panel";
import type { DownloadBrowserControls } from "./browser_state";
import { estimateSize } from "./estimate";
import { SelectionSummary } from "./selection_summary";
import { startDownload } from "./start_download";

export interface DownloadBrowserProps {
  controls: DownloadBrowserControls;
  projects: readonly ListedProject[];
  onClose: () => void;
}

// The dialog in which the user walks a project's storage folders, selects folders and files, and
// downloads them directly or as one ZIP archive; the download list follows the transfers.
export function DownloadBrowser({ controls, projects, onClose }: DownloadBrowserProps) {
  const { store, lists } = useTransfers();
  const { state, chooseProject, goTo, clearSelection } = controls;
  const project = projects.find((candidate) => candidate.id === state.projectId);
  const estimate = useMemo(() => estimateSize(state.selection, state.sizes), [state.selection, state.sizes]);
  const downloading = lists.downloads.some(isActive);

  const download = async (mode: "direct" | "zip") => {
    if (state.selection.length === 0 || !project) return;
    const started = await startDownload(mode, {
      selection: state.selection,
      sizes: state.sizes,
      project,
      store,
      flagInsufficientSpace: controls.flagInsufficientSpace,
      flagLowSpace: controls.flagLowSpace,
    });
    if (!started) return;
    clearSelection();
    onClose();
  };

  return (
    <Modal labelledBy="download-browser-title" layer="z-40" className="flex max-h-full w-full max-w-3xl flex-col gap-4 overflow-y-auto">
      <h2 id="download-browser-title" className="text-xl font-semibold">
        Download Browser
      </h2>
      {projects.length > 1 && (
        <div className="space-y-1">
          <label htmlFor="download-project" className="block text-sm font-medium text-slate-300">
            Select Project
          </label>
          <select
            id="download-project"
            value={state.projectId}
            onChange={(event) => chooseProject(event.target.value)}
            className={fieldControl}
          >
            <option value="" disabled>
              Choose a project to browse
            </option>
            {projects.map((candidate) => (
              <option key={candidate.id} value={candidate.id}>
                {candidate.project_name}
              </option>
            ))}
          </select>
          {project && <p className="text-sm text-slate-400">Browsing: {project.project_name}</p>}
        </div>
      )}
      <PathCrumbs path={state.path} goTo={goTo} />
      <BrowsePanel controls={controls} />
      <SelectionSummary
        state={state}
        estimate={estimate}
        downloading={downloading}
        onDownload={(mode) => void download(mode)}
        onClear={clearSelection}
      />
      <div className="flex justify-end">
        <button type="button" className={secondaryButton} onClick={onClose}>
          Cancel
        </button>
      </div>
    </Modal>
  );
}
