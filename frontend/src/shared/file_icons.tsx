import { lineIcon } from "./feature_icons";

// Small folder and file marks for listings, drawn inline: the window may have no emoji font.
const common = { ...lineIcon, width: 16, height: 16, className: "inline-block shrink-0 text-slate-400" };

export function FolderIcon() {
  return (
    <svg {...common}>
      <path d="M3 6a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z" />
    </svg>
  );
}

export function FileIcon() {
  return (
    <svg {...common}>
      <path d="M14 3H6a1 1 0 0 0-1 1v16a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1V8z" />
      <path d="M14 3v5h5" />
    </svg>
  );
}
