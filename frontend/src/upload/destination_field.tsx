import { useState } from "react";
import type { Destination } from "./destination";
import { FolderBrowserDialog } from "./folder_browser";

export interface DestinationFieldProps {
  id: string;
  projectId: string;
  destination: Destination;
  checking: boolean; // the project's folders are being looked up
  hasFolders: boolean | null; // null: not known yet
  onChoose: (destination: Destination) => void;
}

// The chosen destination, read-only, and "Browse", which picks it in the project's folder tree.
export function DestinationField({ id, projectId, destination, checking, hasFolders, onChoose }: DestinationFieldProps) {
  const [browsing, setBrowsing] = useState(false);
  const noFolders = hasFolders === false;

  const choose = (chosen: Destination) => {
    setBrowsing(false);
    onChoose(chosen);
  };

  return (
    <div className="space-y-1">
      <div className="flex gap-2">
        <input
          id={id}
          readOnly
          value={destination.destinationPath}
          placeholder={checking ? "Checking folders..." : "Select destination folder"}
          className="min-w-0 flex-1 rounded-lg border border-slate-600 bg-slate-900 px-3 py-2"
        />
        <button
          type="button"
          disabled={projectId === "" || checking || noFolders}
          title={noFolders ? "No folders exist in this project" : "Browse folders"}
          onClick={() => setBrowsing(true)}
          className="rounded-lg border border-slate-600 px-3 py-2 transition hover:bg-slate-700 disabled:cursor-not-allowed disabled:opacity-60"
        >
          {checking ? "..." : "Browse"}
        </button>
      </div>
      {noFolders && !checking && (
        <p className="text-xs text-slate-400">No folders exist in this project. Files will be uploaded to the root.</p>
      )}
      {browsing && <FolderBrowserDialog projectId={projectId} onChoose={choose} onCancel={() => setBrowsing(false)} />}
    </div>
  );
}
