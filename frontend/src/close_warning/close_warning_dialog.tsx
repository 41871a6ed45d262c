import { useEffect, useState } from "react";
import { useBridgeReadiness } from "../bridge/readiness";
import { App } from "../bridge/operations";
import { subscribe } from "../bridge/runtime";
import { Modal } from "../shared/modal";
import { useTransfers } from "../transfers/transfers_context";
import { isActive } from "../transfers/types";
import { closeWarningCounts, closeWarningSentence, type ActiveCounts, type BeforeClosePayload } from "./counts";

const closed: ActiveCounts = { uploads: 0, downloads: 0 };

// Opens when the backend refused to close the window because transfers run, and lets the user
// keep it open, run in the background, or close anyway.
export function CloseWarningDialog() {
  const { isReady } = useBridgeReadiness();
  const { lists } = useTransfers();
  const uploadActive = lists.uploads.some(isActive);
  const downloadActive = lists.downloads.some(isActive);
  const [counts, setCounts] = useState<ActiveCounts>(closed);

  // Renewed whenever a list starts or stops having an active item, so the handler reads the
  // lists as they are now.
  useEffect(() => {
    if (!isReady) return;
    return subscribe<BeforeClosePayload>("app:beforeClose", (payload) => {
      const shown = closeWarningCounts(payload, { upload: uploadActive, download: downloadActive });
      if (shown) setCounts(shown);
    });
  }, [isReady, uploadActive, downloadActive]);

  if (counts.uploads + counts.downloads <= 0) return null;

  const dismiss = () => setCounts(closed);
  const runInBackground = () => {
    App.MinimizeToTray().catch((reason) => console.error("Failed to minimize to tray:", reason));
    dismiss();
  };
  const closeAnyway = () => {
    App.ForceClose().catch((reason) => console.error("Failed to force close application:", reason));
    dismiss();
  };

  return (
    <Modal labelledBy="close-warning-title" layer="z-50" className="w-full max-w-lg space-y-4">
      <h2 id="close-warning-title" className="text-lg font-semibold text-amber-300">
        Active transfers in progress
      </h2>
      <p className="text-slate-200">{closeWarningSentence(counts)}</p>
      <div className="space-y-2">
        {counts.uploads > 0 && (
          <CountLine arrow="↑" count={counts.uploads} text="Files are being uploaded to your projects" />
        )}
        {counts.downloads > 0 && (
          <CountLine arrow="↓" count={counts.downloads} text="Files are being downloaded from your projects" />
        )}
      </div>
      <p className="text-sm text-slate-400">
        If you close the application now, these transfers will be interrupted and you'll need to restart them manually.
      </p>
      <div className="flex justify-end gap-2 whitespace-nowrap">
        <button type="button" className="rounded-md px-4 py-2 text-slate-300 hover:bg-slate-700" onClick={dismiss}>
          Cancel
        </button>
        <button
          type="button"
          className="rounded-md border border-sky-700 px-4 py-2 text-sky-300 hover:bg-sky-950"
          onClick={runInBackground}
        >
          Run in background
        </button>
        <button type="button" className="rounded-md bg-red-600 px-4 py-2 font-medium text-white hover:bg-red-500" onClick={closeAnyway}>
          Close anyway
        </button>
      </div>
    </Modal>
  );
}

function CountLine({ arrow, count, text }: { arrow: string; count: number; text: string }) {
  return (
    <div className="flex items-center gap-3 rounded-lg bg-slate-900/60 px-3 py-2">
      <span aria-hidden="true" className="text-brand">
        {arrow}
      </span>
      <div>
        <p className="font-medium">{count} in progress</p>
        <p className="text-xs text-slate-400">{text}</p>
      </div>
    </div>
  );
}
