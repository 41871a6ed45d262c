import type { Destination } from "./destination";

// The chosen destination, read-only; the folder browser behind Browse is still to come.
export function DestinationField({ id, destination }: { id: string; destination: Destination }) {
  return (
    <div className="flex gap-2">
      <input
        id={id}
        readOnly
        value={destination.destinationPath}
        className="min-w-0 flex-1 rounded-lg border border-slate-600 bg-slate-900 px-3 py-2"
      />
      <button
        type="button"
        disabled
        className="rounded-lg border border-slate-600 px-3 py-2 disabled:cursor-not-allowed disabled:opacity-60"
      >
        Browse
      </button>
    </div>
  );
}
