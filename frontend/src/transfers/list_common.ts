// What the upload and download lists share.
import { isActive, type TransferItem } from "./types";

// The item a transfer event is for, as an index; -1 when no item may take it. Every event and
// action changes at most one item.
//
// An event that names a session belongs to the item carrying that session and to no other: two
// transfers of one project run side by side, and each must see only its own reports. That item
// is changed only while active; a finished item never moves back, and what arrives late for it
// goes nowhere. An item learns its session from the backend's start event, so until then events
// are matched by project: the first item of the event's project, in list order, that has no
// session yet and that `waiting` accepts. An event without a session is matched the same way.
export function eventTarget<T extends TransferItem>(
  items: readonly T[],
  sessionOf: (item: T) => string | undefined,
  event: { session?: string; projectId?: string },
  waiting: (item: T) => boolean,
): number {
  if (event.session) {
    const own = items.findIndex((item) => sessionOf(item) === event.session);
    if (own >= 0) return isActive(items[own]) ? own : -1;
  }
  return items.findIndex((item) => !sessionOf(item) && item.projectId === event.projectId && waiting(item));
}

// Changes the item at the index, leaving the list untouched for -1.
export function updateAt<T>(
  items: readonly T[],
  index: number,
  change: (item: T) => Partial<T>,
): { items: readonly T[]; before?: T; after?: T } {
  if (index < 0) return { items };
  const before = items[index];
  const after = { ...before, ...change(before) };
  return { items: items.map((item, i) => (i === index ? after : item)), before, after };
}

// "N completed, M failed", leaving out a zero count; empty when nothing is finished.
export function finishedSummary(items: readonly { status: string }[]): string {
  const completed = items.filter((item) => item.status === "completed").length;
  const failed = items.filter((item) => item.status === "error").length;
  const parts: string[] = [];
  if (completed > 0) parts.push(`${completed} completed`);
  if (failed > 0) parts.push(`${failed} failed`);
  return parts.join(", ");
}

// Counts an item without a file count as one file.
export function fileCount(items: readonly { totalFiles?: number }[]): number {
  return items.reduce((sum, item) => sum + (item.totalFiles || 1), 0);
}
