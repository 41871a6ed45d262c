import { useQuery } from "@tanstack/react-query";
import { useEffect } from "react";
import { App } from "../bridge/operations";
import { Breadcrumb } from "../shared/breadcrumb";
import { smallButton } from "../shared/buttons";
import { formatByteSize } from "../shared/byte_size";
import { FileIcon, FolderIcon } from "../shared/file_icons";
import type { DownloadBrowserControls } from "./browser_state";
import { childPath } from "./selection";

const selectedButton = "rounded-md border border-brand bg-brand px-2 py-0.5 text-xs font-semibold text-slate-900";

function SelectButton({ selected, onClick }: { selected: boolean; onClick: () => void }) {
  return (
    <button type="button" aria-pressed={selected} className={selected ? selectedButton : smallButton} onClick={onClick}>
      {selected ? "Selected" : "Select"}
    </button>
  );
}

// Where the browser stands, each crumb opening its path.
export function PathCrumbs({ path, goTo }: { path: string; goTo: (path: string) => void }) {
  const parts = path === "" ? [] : path.split("/");
  return (
    <Breadcrumb
      label="Path"
      parts={parts}
      openRoot={() => goTo("")}
      openPart={(index) => goTo(parts.slice(0, index + 1).join("/"))}
      up={parts.length > 0 ? () => goTo(parts.slice(0, -1).join("/")) : undefined}
    />
  );
}

// The folders at the path shown and, on request, its files, each with its select button.
export function BrowsePanel({ controls }: { controls: DownloadBrowserControls }) {
  const { state, goTo, toggle, loadFiles, recordFolders } = controls;
  const { projectId, path, selection } = state;
  const folders = useQuery({
    queryKey: ["s3Browse", projectId, path],
    queryFn: () => App.GetProjectS3Browse(projectId, path),
    enabled: projectId !== "",
    staleTime: Infinity,
  });
  const shown = folders.data;
  useEffect(() => {
    if (shown) recordFolders(projectId, path, shown);
    // Follows the answer only: recordFolders is a new function on every render.
  }, [shown, projectId, path]);

  return (
    <section aria-labelledby="browse-title" className="space-y-3 rounded-lg border border-slate-700 p-4">
      <div className="flex items-center justify-between">
        <h3 id="browse-title" className="font-semibold">
          Browse
        </h3>
        <button type="button" className={smallButton} disabled={state.filesLoading !== ""} onClick={() => void loadFiles(false)}>
          {state.filesLoading === "first" ? "Loading..." : state.filesShown ? "Files Loaded" : "Load Files"}
        </button>
      </div>
      {folders.isLoading && <p className="text-sm text-slate-400">Loading folders...</p>}
      {folders.isError && <p className="text-sm text-red-400">Error loading folders</p>}
      {shown && shown.length === 0 && !state.filesShown && <p className="text-sm text-slate-400">No folders found</p>}
      <ul aria-label="Folders" className="space-y-1">
        {shown?.map((folder) => {
          const key = `${childPath(path, folder.name)}/`;
          return (
            <li key={folder.name} className="flex items-center gap-3 rounded-md bg-slate-900/60 px-3 py-1.5 text-sm">
              <FolderIcon />
              <span className="flex-1 truncate">{folder.name}</span>
              <span className="text-xs text-slate-400">{formatByteSize(folder.size_bytes ?? 0)}</span>
              <button type="button" className={smallButton} onClick={() => goTo(childPath(path, folder.name))}>
                Enter
              </button>
              <SelectButton selected={selection.includes(key)} onClick={() => toggle(key)} />
            </li>
          );
        })}
      </ul>
      {state.filesShown && <FileList controls={controls} />}
    </section>
  );
}

function FileList({ controls }: { controls: DownloadBrowserControls }) {
  const { state, toggle, loadFiles } = controls;
  if (state.filesLoading === "first") return <p className="text-sm text-slate-400">Loading files...</p>;
  if (state.files.length === 0 && !state.hasMore) {
    return <p className="text-sm text-slate-400">No files found in this folder</p>;
  }
  return (
    <div className="space-y-2">
      <ul aria-label="Files" className="space-y-1">
        {state.files.map((file) => {
          const key = childPath(state.path, file.key);
          return (
            <li key={file.key} className="flex items-center gap-3 rounded-md bg-slate-900/60 px-3 py-1.5 text-sm">
              <FileIcon />
              <span className="flex-1 truncate">{file.name}</span>
              <span className="text-xs text-slate-400">{formatByteSize(file.size)}</span>
              <SelectButton selected={state.selection.includes(key)} onClick={() => toggle(key)} />
            </li>
          );
        })}
      </ul>
      {state.hasMore && (
        <button type="button" className={smallButton} disabled={state.filesLoading !== ""} onClick={() => void loadFiles(true)}>
          {state.filesLoading === "more" ? "Loading more..." : "Load More Files"}
        </button>
      )}
    </div>
  );
}
