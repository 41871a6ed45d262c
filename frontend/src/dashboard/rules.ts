import type { QuotaInfo } from "../bridge/records";
import type { Tone } from "../shared/tones";

// The dashboard's display rules, kept apart from the markup so that each can be checked alone.

// From this share of the purchased storage on, a quota counts as nearly full.
const nearlyFull = 90;

// The pill of a project's status in the project table.
export function projectStatusTone(status: string | undefined): Tone {
  if (status === "active") return "green";
  if (status === "completed") return "blue";
  return "grey";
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

// A project's date as its calendar day. The day is read from the text itself: turned into a local
// time, a midnight in UTC would show as the day before west of Greenwich.
export function displayDate(text: string | undefined): string {
  if (!text || text.startsWith("0001-01-01")) return "—";
  const day = /^\d{4}-\d{2}-\d{2}/.exec(text);
  return day ? day[0] : text;
}
