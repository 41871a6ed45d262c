import { useState, type ReactNode } from "react";
import { formatSpeed, formatTimeLeft } from "./formats";

export interface TransferPanelProps {
  direction: "up" | "down";
  summary: string;
  active: boolean;
  finished: boolean;
  percent: number;
  speed: number; // summed over the transferring items
  etaSeconds: number; // the largest among them
  onCancelAll: () => void;
  onClear: () => void;
  children: ReactNode; // the detail rows
}

const iconButton = "rounded px-2 py-1 text-slate-300 hover:bg-slate-700 hover:text-white";
const textButton = "rounded-md border px-3 py-1 text-xs font-medium transition";

// The frame of one transfer list's panel at the top of the window: collapsed to its summary, or
// expanded with progress, actions and (on request) the detail list.
export function TransferPanel(props: TransferPanelProps) {
  const { direction, summary, active, finished, percent, speed, etaSeconds, onCancelAll, onClear, children } = props;
  const [collapsed, setCollapsed] = useState(false);
  const [showDetails, setShowDetails] = useState(false);
  const arrow = direction === "up" ? "↑" : "↓";
  const timeLeft = formatTimeLeft(etaSeconds);

  if (collapsed) {
    return (
      <section className="flex items-center gap-3 border-b border-slate-700 bg-slate-900/80 px-4 py-1.5 text-sm">
        <span aria-hidden="true" className="text-brand">
          {arrow}
        </span>
        <span className="flex-1">{summary}</span>
        <button type="button" aria-label="Expand" className={iconButton} onClick={() => setCollapsed(false)}>
          ▾
        </button>
      </section>
    );
  }

  return (
    <section className="border-b border-slate-700 bg-slate-900/80 px-4 py-2 text-sm">
      <div className="flex items-center gap-3">
        {active ? (
          <span
            aria-hidden="true"
            className="h-4 w-4 animate-spin rounded-full border-2 border-brand border-t-transparent"
          />
        ) : (
          <span aria-hidden="true" className="text-brand">
            {arrow}
          </span>
        )}
        <span className="font-medium">{summary}</span>
        {active && (
          <div className="flex flex-1 items-center gap-3 text-xs text-slate-300">
            <div className="h-2 flex-1 overflow-hidden rounded-full bg-slate-700">
              <div className="h-full bg-brand transition-all" style={{ width: `${percent}%` }} />
            </div>
            <span>{percent}% complete</span>
            {speed > 0 && <span>{formatSpeed(speed)}</span>}
            {timeLeft && <span>{timeLeft} left</span>}
          </div>
        )}
        <div className="ml-auto flex items-center gap-2">
          {active && (
            <button type="button" className={`${textButton} border-red-700 text-red-300 hover:bg-red-950`} onClick={onCancelAll}>
              Cancel All
            </button>
          )}
          {finished && !active && (
            <button type="button" className={`${textButton} border-slate-600 hover:bg-slate-700`} onClick={onClear}>
              Clear
            </button>
          )}
          <button type="button" aria-label="Collapse" className={iconButton} onClick={() => setCollapsed(true)}>
            ▴
          </button>
          <button
            type="button"
            aria-label={showDetails ? "Hide details" : "Show details"}
            aria-expanded={showDetails}
            className={iconButton}
            onClick={() => setShowDetails((shown) => !shown)}
          >
            {showDetails ? "−" : "≡"}
          </button>
        </div>
      </div>
      {showDetails && <ul className="mt-2 max-h-48 space-y-1 overflow-y-auto">{children}</ul>}
    </section>
  );
}

// Row and mark colours: blue while waiting or moving, green when done, red on failure.
export function transferStatusColours(status: string): { row: string; mark: string } {
  if (status === "completed") return { row: "border-green-800 bg-green-950/40", mark: "bg-green-500" };
  if (status === "error") return { row: "border-red-800 bg-red-950/40", mark: "bg-red-500" };
  return { row: "border-sky-800 bg-sky-950/40", mark: "bg-sky-500" };
}

export function RowButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" className="rounded px-2 py-0.5 text-xs text-slate-300 hover:bg-slate-700" onClick={onClick}>
      {label}
    </button>
  );
}
