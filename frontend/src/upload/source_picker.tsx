import { useState, type FormEvent } from "react";
import { App } from "../bridge/operations";
import { failureMessage } from "../bridge/runtime";
import { containsText, type SourceAnalysis } from "./sources";

const fieldButton =
  "rounded-lg border border-slate-600 bg-slate-900 px-3 py-2 text-left transition hover:bg-slate-700 disabled:cursor-not-allowed disabled:opacity-60";

export interface SourcePickerProps {
  text: string;
  disabled: boolean;
  onAccept: (path: string) => void;
}

// The source button: asks the backend's folder dialog for a path. Where there is no dialog (a
// browser on the bridge), the path is typed instead and accepted the same way. No path, no change.
export function SourcePicker({ text, disabled, onAccept }: SourcePickerProps) {
  const [noDialog, setNoDialog] = useState<string | null>(null);
  const [typed, setTyped] = useState("");

  const choose = async () => {
    let path: string;
    try {
      path = await App.OpenDirectory();
    } catch (reason) {
      setNoDialog(failureMessage(reason));
      return;
    }
    if (path) onAccept(path);
  };

  const acceptTyped = (event: FormEvent) => {
    event.preventDefault();
    const path = typed.trim();
    if (path) onAccept(path);
  };

  return (
    <div className="space-y-2">
      <button type="button" disabled={disabled} onClick={() => void choose()} className={`w-full ${fieldButton}`}>
        {text}
      </button>
      {noDialog !== null && (
        <form onSubmit={acceptTyped} className="space-y-1">
          {noDialog && <p className="text-xs text-slate-400">{noDialog}</p>}
          <div className="flex gap-2">
            <input
              aria-label="Folder path"
              value={typed}
              onChange={(event) => setTyped(event.target.value)}
              className="min-w-0 flex-1 rounded-lg border border-slate-600 bg-slate-900 px-3 py-2 font-mono text-sm"
            />
            <button type="submit" disabled={disabled} className={fieldButton}>
              Use path
            </button>
          </div>
        </form>
      )}
    </div>
  );
}

export function SelectedSources({ paths, analysis }: { paths: readonly string[]; analysis: SourceAnalysis }) {
  if (paths.length === 0) return null;
  return (
    <div className="rounded-lg border border-slate-700 bg-slate-900/60 p-3 text-sm">
      <p className="font-medium text-slate-300">Selected items:</p>
      <ul className="mt-1 space-y-0.5 font-mono text-xs text-slate-400">
        {paths.map((path) => (
          <li key={path} className="truncate">
            {path}
          </li>
        ))}
      </ul>
      {analysis.totalFiles > 0 && <p className="mt-2 text-slate-300">{containsText(analysis)}</p>}
    </div>
  );
}
