import { smallButton } from "./buttons";

// Where a browser stands: "Root", one crumb per part of the path, each opening what it names, and
// "Up" when `up` is given.
export function Breadcrumb({
  label,
  parts,
  openRoot,
  openPart,
  up,
}: {
  label: string;
  parts: readonly string[];
  openRoot: () => void;
  openPart: (index: number) => void;
  up?: () => void;
}) {
  return (
    <nav aria-label={label} className="flex flex-wrap items-center gap-1 text-sm">
      <button type="button" className="text-brand hover:underline" onClick={openRoot}>
        Root
      </button>
      {parts.map((part, index) => (
        <span key={index} className="flex items-center gap-1">
          <span aria-hidden="true" className="text-slate-500">
            /
          </span>
          <button type="button" className="text-brand hover:underline" onClick={() => openPart(index)}>
            {part}
          </button>
        </span>
      ))}
      {up && (
        <button type="button" className={`${smallButton} ml-auto`} onClick={up}>
          Up
        </button>
      )}
    </nav>
  );
}
