// The colours that tell a state at a glance, in the words the screens' rules use.
export type Tone = "green" | "blue" | "yellow" | "red" | "grey";

export const toneText: Record<Tone, string> = {
  green: "text-green-400",
  blue: "text-sky-400",
  yellow: "text-yellow-300",
  red: "text-red-400",
  grey: "text-slate-400",
};

export const toneBar: Record<Tone, string> = {
  green: "bg-green-500",
  blue: "bg-sky-500",
  yellow: "bg-yellow-400",
  red: "bg-red-500",
  grey: "bg-slate-500",
};

export const tonePill: Record<Tone, string> = {
  green: "bg-green-500/20 text-green-300",
  blue: "bg-sky-500/20 text-sky-300",
  yellow: "bg-yellow-500/20 text-yellow-200",
  red: "bg-red-500/20 text-red-300",
  grey: "bg-slate-600/40 text-slate-300",
};
