// Links that lead to another screen but sit among buttons look like buttons.
const buttonLink = "rounded-lg px-4 py-2 text-sm font-semibold transition";
export const primaryLink = `${buttonLink} bg-brand text-slate-900 hover:bg-sky-300`;
export const secondaryLink = `${buttonLink} border border-slate-600 hover:bg-slate-700`;
