import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { App } from "../bridge/operations";
import type { ProjectFolder } from "../bridge/records";
import { failureMessage } from "../bridge/runtime";
import { Breadcrumb } from "../shared/breadcrumb";
import { primaryButton, secondaryButton, smallButton } from "../shared/buttons";
import { FolderIcon } from "../shared/file_icons";
import { Modal } from "../shared/modal";
import { folderDestination, topDestination, type Destination } from "./destination";
import { formatUploadSize } from "./sources";


// The service's top-of-project record carries this id; it is never a parent to ask for.
const topId = "root";

function parentOf(folder: ProjectFolder): string {
  const parent = folder.parent_folder_id ?? "";
  return parent === topId ? "" : parent;
}

// The folders directly inside a folder ("" for the project's top), shared by the browser's list
// and a row's "Select", which needs the sub-folders of the folder it chooses.
function childrenQuery(projectId: string, folderId: string) {
  return {
    queryKey: ["uploadFolders", projectId, folderId],
    queryFn: () => App.GetProjectFoldersByParent(projectId, folderId),
  } as const;
}

export function FolderBrowserDialog({
  projectId,
  onChoose,
  onCancel,
}: {
  projectId: string;
  onChoose: (destination: Destination) => void;
  onCancel: () => void;
}) {
  return (
    <Modal labelledBy="destination-title" layer="z-40" className="flex max-h-full w-full max-w-3xl flex-col gap-4 overflow-y-auto">
      <h2 id="destination-title" className="text-xl font-semibold">
        Select Destination Folder
      </h2>
      <FolderBrowser projectId={projectId} onChoose={onChoose} />
      <div className="flex justify-end">
        <button type="button" className={secondaryButton} onClick={onCancel}>
          Cancel
        </button>
      </div>
    </Modal>
  );
}

// Walks the project's folder records from its top. Every record seen is kept by tree path, so a
// crumb finds its folder without asking; a tree whose records skip a level is walked up instead.
function FolderBrowser({ projectId, onChoose }: { projectId: string; onChoose: (destination: Destination) => void }) {
  const queryClient = useQueryClient();
  const [folderId, setFolderId] = useState(""); // "" = the project's top
  const [navigationError, setNavigationError] = useState<string | null>(null);
  const seen = useRef(new Map<string, ProjectFolder>()); // by id
  const choseTopByItself = useRef(false);
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const children = useQuery(childrenQuery(projectId, folderId));
  const record = useQuery({
    queryKey: ["uploadFolder", projectId, folderId],
    queryFn: () => (folderId === "" ? App.GetProjectRootFolder(projectId) : App.GetProjectFolder(projectId, folderId)),
  });
  for (const folder of children.data ?? []) seen.current.set(folder.id, folder);
  if (record.data && folderId !== "") seen.current.set(folderId, record.data);

  const atTop = folderId === "";
  const current = atTop ? null : record.data;

  // A project whose top holds no folders has nothing to browse: the top is the only choice.
  useEffect(() => {
    if (atTop && record.data && children.data?.length === 0 && !choseTopByItself.current) {
      choseTopByItself.current = true;
      onChoose(topDestination([]));
    }
  }, [atTop, record.data, children.data, onChoose]);

  const open = (id: string) => {
    setNavigationError(null);
    setFolderId(id);
  };

  const openPath = async (treePath: string) => {
    const known = [...seen.current.values()].find((folder) => folder.path === treePath);
    if (known) return open(known.id);
    try {
      let folder = current ?? null;
      for (let steps = 0; folder && parentOf(folder) !== "" && steps < 256; steps += 1) {
        const parentId = parentOf(folder);
        folder = seen.current.get(parentId) ?? (await App.GetProjectFolder(projectId, parentId));
        seen.current.set(folder.id, folder);
        if (folder.path === treePath) return open(folder.id);
      }
      open("");
    } catch (reason) {
      setNavigationError(failureMessage(reason));
    }
  };

  const chooseShown = () => {
    if (!children.data) return;
    onChoose(current ? folderDestination(current, children.data) : topDestination(children.data));
  };

  const chooseRow = async (folder: ProjectFolder) => {
    let subFolders: ProjectFolder[] = [];
    try {
      subFolders = await queryClient.fetchQuery(childrenQuery(projectId, folder.id));
    } catch (reason) {
      // Still a valid destination; only the warning about a folder of the same name is lost.
      console.error("Failed to load the sub-folders of", folder.path, reason);
    }
    // Cancelled while the sub-folders were asked for: the choice is withdrawn.
    if (shown.current) onChoose(folderDestination(folder, subFolders));
  };

  const failed = children.error ?? record.error;
  const error = navigationError ?? (failed ? failureMessage(failed) : null);
  const crumbs = current ? current.path.split(".") : [];

  return (
    <div className="space-y-3">
      <Breadcrumb
        label="Breadcrumb"
        parts={crumbs}
        openRoot={() => open("")}
        openPart={(index) => void openPath(crumbs.slice(0, index + 1).join("."))}
        up={current ? () => open(parentOf(current)) : undefined}
      />

      {children.isLoading && <p className="text-sm text-slate-400">Loading folders...</p>}
      {error !== null && <p className="text-sm text-red-400">Error loading folders: {error}</p>}
      {children.data?.length === 0 && (
        <div className="rounded-lg border border-dashed border-slate-700 p-6 text-center text-sm text-slate-400">
          <p>No folders found in this directory</p>
          {atTop && <p className="mt-1">Create your first folder to get started</p>}
        </div>
      )}
      {children.data && children.data.length > 0 && (
        <table className="w-full text-left text-sm">
          <thead className="text-xs uppercase text-slate-400">
            <tr>
              <th className="px-2 py-1">Name</th>
              <th className="px-2 py-1">Type</th>
              <th className="px-2 py-1">Items</th>
              <th className="px-2 py-1">Size</th>
              <th className="px-2 py-1">Actions</th>
            </tr>
          </thead>
          <tbody>
            {children.data.map((folder) => (
              <tr
                key={folder.id}
                tabIndex={0}
                onClick={() => open(folder.id)}
                onKeyDown={(event) => {
                  if (event.key === "Enter" && event.target === event.currentTarget) open(folder.id);
                }}
                className="cursor-pointer border-t border-slate-700 hover:bg-slate-700/50"
              >
                <td className="px-2 py-1.5">
                  <span className="inline-flex items-center gap-2">
                    <FolderIcon />
                    {folder.name}
                  </span>
                </td>
                <td className="px-2 py-1.5">
                  <span className="rounded-full bg-sky-900 px-2 py-0.5 text-xs text-sky-200">Folder</span>
                </td>
                <td className="px-2 py-1.5">{folder.object_count}</td>
                <td className="px-2 py-1.5">{formatUploadSize(folder.size_bytes)}</td>
                <td className="px-2 py-1.5">
                  <button
                    type="button"
                    className={smallButton}
                    onClick={(event) => {
                      event.stopPropagation();
                      void chooseRow(folder);
                    }}
                  >
                    Select
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}

      <div className="flex justify-end">
        <button
          type="button"
          disabled={!children.data || (!atTop && !current)}
          onClick={chooseShown}
          className={primaryButton}
        >
          Select This Folder
        </button>
      </div>
    </div>
  );
}
