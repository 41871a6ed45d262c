// The small outlined button of listings and breadcrumbs.
export const smallButton = "rounded-md border border-slate-600 px-2 py-0.5 text-xs transition hover:bg-slate-700 disabled:opacity-60";
