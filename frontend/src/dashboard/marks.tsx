import { lineIcon } from "../shared/feature_icons";

// The personal card's state marks, drawn inline like the line icons (the window may have no emoji
// font), but as named images.
const common = { ...lineIcon, "aria-hidden": undefined, width: 20, height: 20, strokeWidth: 2 };

export function WarningMark() {
  return (
    <svg {...common} role="img" aria-label="Storage warning" className="text-yellow-300">
      <path d="M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z" />
      <path d="M12 9v4" />
      <path d="M12 17h.01" />
    </svg>
  );
}

export function CheckMark() {
  return (
    <svg {...common} role="img" aria-label="Storage OK" className="text-green-400">
      <circle cx="12" cy="12" r="9" />
      <path d="m8 12 3 3 5-6" />
    </svg>
  );
}
