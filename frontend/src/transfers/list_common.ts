// What the upload and download lists share.

// Changes the first item that matches, leaving the list untouched when none does. Every event
// and action changes at most one item.
export function updateFirst<T>(
  items: readonly T[],
  matches: (item: T) => boolean,
  change: (item: T) => Partial<T>,
): { items: readonly T[]; before?: T; after?: T } {
  const index = items.findIndex(matches);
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
