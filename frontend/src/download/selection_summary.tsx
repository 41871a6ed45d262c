import { compactPrimary, compactSecondary, compactShape } from "../shared/buttons";
import { formatByteSize } from "../shared/byte_size";
import { lastPathPart } from "../shared/path";
import type { BrowserState } from "./browser_state";

export interface SelectionSummaryProps {
  state: BrowserState;
  estimate: number;
  downloading: boolean; // an item of the download list is active
  onDownload: (mode: "direct" | "zip") => void;
  onClear: () => void;
}

export function SelectionSummary({ state, estimate, downloading, onDownload, onClear }: SelectionSummaryProps) {
  const { selection } = state;
  const blocked = downloading || state.insufficientSpace;
  return (
    <section aria-labelledby="summary-title" className="space-y-3 rounded-lg border border-slate-700 p-4">
      <h3 id="summary-title" className="font-semibold">
        Selection Summary
      </h3>
      {selection.length === 0 ? (
        <p className="text-sm text-slate-400">Select folders or files to download</p>
      ) : (
        <>
          <dl className="grid grid-cols-[auto_1fr] gap-x-3 text-sm">
            <dt className="text-slate-400">Items selected:</dt>
            <dd>{selection.length}</dd>
            <dt className="text-slate-400">Est. size:</dt>
            <dd>{formatByteSize(estimate)}</dd>
          </dl>
          {state.insufficientSpace ? (
            <p className="text-sm font-medium text-red-400">Insufficient disk space</p>
          ) : (
            state.lowSpace && <p className="text-sm font-medium text-yellow-300">Low disk space warning</p>
          )}
          <ul aria-label="Selected items" className="max-h-32 space-y-0.5 overflow-y-auto text-sm">
            {selection.map((key) => (
              <li key={key} className="truncate">
                {lastPathPart(key)}
              </li>
            ))}
          </ul>
          <div className="flex flex-wrap gap-2">
            <button
              type="button"
              disabled={blocked}
              className={compactPrimary}
              onClick={() => onDownload("direct")}
            >
              {downloading ? "Downloading..." : "Direct Download"}
            </button>
            <button
              type="button"
              disabled={blocked}
              className={`${compactShape} border border-brand text-brand hover:bg-slate-700`}
              onClick={() => onDownload("zip")}
            >
              {downloading ? "Creating ZIP..." : "Download as ZIP"}
            </button>
            <button type="button" className={compactSecondary} onClick={onClear}>
              Clear Selection
            </button>
          </div>
        </>
      )}
    </section>
  );
}
