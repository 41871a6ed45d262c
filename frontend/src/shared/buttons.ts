// The page's buttons, and the links that sit among buttons and so look like them. Two tones: the
// brand-filled one for the step a place is there for, the outlined one for going back and the rest.
export const primaryTone = "bg-brand text-slate-900 hover:bg-sky-300";
export const secondaryTone = "border border-slate-600 hover:bg-slate-700";

export const buttonShape = "rounded-lg font-semibold transition disabled:cursor-not-allowed disabled:opacity-60";

// The closing row of a form or a dialog: "Create Project", "Start Upload", "Cancel".
export const primaryButton = `${buttonShape} px-5 py-2 ${primaryTone}`;
export const secondaryButton = `${buttonShape} px-5 py-2 ${secondaryTone}`;

// Among a screen's content: the dashboard's links, the download browser's actions, a plan's
// purchase, the payment views' ways on.
export const compactShape = `${buttonShape} px-4 py-2 text-sm`;
export const compactPrimary = `${compactShape} ${primaryTone}`;
export const compactSecondary = `${compactShape} ${secondaryTone}`;

// The small outlined button of listings and breadcrumbs.
export const smallButton = "rounded-md border border-slate-600 px-2 py-0.5 text-xs transition hover:bg-slate-700 disabled:opacity-60";
