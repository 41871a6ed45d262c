import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { App } from "../bridge/operations";
import type { FileInfo } from "../bridge/records";
import type { ListedProject } from "../projects/projects";
import { listingCredentials } from "./credentials";
import { withFiles, withFolders, type KnownSizes } from "./estimate";
import { toggleKey, type Selection } from "./selection";

export interface BrowserState {
  projectId: string;
  path: string; // "" for the project's top, names joined by "/"
  filesShown: boolean;
  files: readonly FileInfo[]; // keys relative to the folder listed
  nextToken: string;
  hasMore: boolean;
  filesLoading: "" | "first" | "more";
  // Set once, kept while the state lives.
  insufficientSpace: boolean;
  lowSpace: boolean;
  selection: Selection;
  sizes: KnownSizes;
}

const atTop = { path: "", filesShown: false, files: [], nextToken: "", hasMore: false, filesLoading: "" } as const;

const initial: BrowserState = {
  ...atTop,
  projectId: "",
  insufficientSpace: false,
  lowSpace: false,
  selection: [],
  sizes: {},
};

// The download browser's state. It belongs to the dashboard screen: it outlives closing the
// dialog and ends when the screen is left.
export function useDownloadBrowser() {
  const queryClient = useQueryClient();
  const [state, setState] = useState<BrowserState>(initial);

  const chooseProject = (projectId: string) =>
    setState((current) =>
      current.projectId === projectId ? current : { ...current, ...atTop, projectId, selection: [], sizes: {} },
    );

  // Starts on the first project; without one the dialog stays closed.
  const open = (projects: readonly ListedProject[] | undefined): boolean => {
    const first = projects?.[0];
    if (!first) return false;
    chooseProject(first.id);
    return true;
  };

  const goTo = (path: string) => setState((current) => ({ ...current, ...atTop, path }));

  const loadFiles = async (more: boolean) => {
    const { projectId, path, nextToken } = state;
    setState((current) => ({ ...current, filesShown: true, filesLoading: more ? "more" : "first" }));
    // A page that arrives after the user moved on belongs to no folder shown.
    const stillHere = (current: BrowserState) => current.projectId === projectId && current.path === path;
    try {
      const credentials = await listingCredentials(queryClient, projectId);
      const page = await App.ListS3FilesWithCredentials(projectId, path, more ? nextToken : "", credentials);
      setState((current) =>
        stillHere(current)
          ? {
              ...current,
              files: more ? [...current.files, ...page.files] : page.files,
              nextToken: page.nextToken,
              hasMore: page.isTruncated,
              filesLoading: "",
              sizes: withFiles(current.sizes, path, page.files),
            }
          : current,
      );
    } catch (reason) {
      console.error("Failed to load files:", reason);
      setState((current) => (stillHere(current) ? { ...current, files: [], hasMore: false, filesLoading: "" } : current));
    }
  };

  return {
    state,
    open,
    chooseProject,
    goTo,
    loadFiles,
    toggle: (key: string) => setState((current) => ({ ...current, selection: toggleKey(current.selection, key) })),
    clearSelection: () => setState((current) => ({ ...current, selection: [] })),
    recordFolders: (projectId: string, path: string, folders: readonly { name: string; size_bytes?: number }[]) =>
      setState((current) =>
        current.projectId === projectId ? { ...current, sizes: withFolders(current.sizes, path, folders) } : current,
      ),
    flagInsufficientSpace: () => setState((current) => ({ ...current, insufficientSpace: true })),
    flagLowSpace: () => setState((current) => ({ ...current, lowSpace: true })),
  };
}

export type DownloadBrowserControls = ReturnType<typeof useDownloadBrowser>;
