// The payload of "app:beforeClose".
export interface BeforeClosePayload {
  hasActiveTransfers?: boolean;
  transferStatus?: { activeUploads?: number; activeDownloads?: number };
}

export interface ActiveCounts {
  uploads: number;
  downloads: number;
}

// The counts that a refused close shows, or null when the dialog stays shut. The backend counts
// only uploads; a list with an active item counts at least one of its kind.
export function closeWarningCounts(
  payload: BeforeClosePayload | null | undefined,
  listsActive: { upload: boolean; download: boolean },
): ActiveCounts | null {
  if (payload?.hasActiveTransfers !== true) return null;
  const status = payload.transferStatus ?? {};
  const uploads = Math.max(status.activeUploads ?? 0, listsActive.upload ? 1 : 0);
  const downloads = Math.max(status.activeDownloads ?? 0, listsActive.download ? 1 : 0);
  return uploads > 0 || downloads > 0 ? { uploads, downloads } : null;
}

function counted(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? "" : "s"}`;
}

export function closeWarningSentence({ uploads, downloads }: ActiveCounts): string {
  const parts: string[] = [];
  if (uploads > 0) parts.push(counted(uploads, "upload"));
  if (downloads > 0) parts.push(counted(downloads, "download"));
  return `You have ${parts.join(" and ")} currently running.`;
}
