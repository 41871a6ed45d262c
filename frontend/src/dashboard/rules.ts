import type { QuotaInfo } from "../bridge/records";

// The dashboard's display rules, kept apart from the markup so that each can be checked alone.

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

// From this share of the purchased storage on, a quota counts as nearly full.
const nearlyFull = 90;

export function statusTone(status: string | undefined): Tone {
  if (status === "active") return "green";
  if (status === "completed") return "blue";
  return "grey";
}

// The backend writes an empty quota in either of these two ways.
export function nothingPurchased(quota: QuotaInfo): boolean {
  return quota.purchased === "0 B" || quota.purchased === "0.0 B";
}

export function personalMark(quota: QuotaInfo): "warning" | "check" {
  return !quota.can_upload || quota.percentage_used >= nearlyFull ? "warning" : "check";
}

export function availableTone(quota: QuotaInfo): Tone {
  return quota.can_upload ? "green" : "red";
}

// The organization line and the bars: red once uploading is refused, yellow when nearly full.
export function usageTone(quota: QuotaInfo): Tone {
  if (!quota.can_upload) return "red";
  return quota.percentage_used >= nearlyFull ? "yellow" : "green";
}

// A bar's filled share in percent: an overdrawn quota fills it, no more.
export function barWidth(percentage: number): number {
  return Math.max(0, Math.min(percentage, 100));
}

export function percentText(percentage: number): string {
  return `${percentage.toFixed(1)}%`;
}

// A project's date as its calendar day. The day is read from the text itself: turned into a local
// time, a midnight in UTC would show as the day before west of Greenwich.
export function displayDate(text: string | undefined): string {
  if (!text || text.startsWith("0001-01-01")) return "—";
  const day = /^\d{4}-\d{2}-\d{2}/.exec(text);
  return day ? day[0] : text;
}
