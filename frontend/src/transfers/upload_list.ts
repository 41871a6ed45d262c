import { eventTarget, fileCount, finishedSummary, updateAt } from "./list_common";
import { isActive, type UploadItem } from "./types";

export const uploadEvents = [
  "upload:started",
  "upload:progress",
  "upload:s3complete",
  "upload:complete",
  "upload:error",
] as const;
export type UploadEvent = (typeof uploadEvents)[number];

// The keys the backend's upload events carry (each event a subset).
export interface UploadEventPayload {
  projectId?: string;
  uploadSessionId?: string;
  dest?: string;
  totalFiles?: number;
  totalSize?: number;
  totalBytes?: number;
  bytesTransferred?: number;
  speed?: number;
  etaSeconds?: number;
  filename?: string;
  error?: string;
}

export function uploadSize(item: UploadItem): number {
  return item.actualTotalSize || item.estimatedSize || 0;
}

export function uploadPercent(items: readonly UploadItem[]): number {
  const total = items.reduce((sum, item) => sum + uploadSize(item), 0);
  if (total === 0) return 0;
  const done = items.reduce((sum, item) => {
    if (item.status === "completed") return sum + uploadSize(item);
    if (item.status === "uploading") return sum + (item.bytesTransferred ?? 0);
    return sum;
  }, 0);
  return Math.round((100 * done) / total);
}

export function uploadSummary(items: readonly UploadItem[]): string {
  const active = items.filter(isActive);
  if (active.length === 0) return finishedSummary(items);
  const files = fileCount(active);
  return files > 1 ? `${files} files uploading` : `${active.length} uploading`;
}

// The one item an upload event changes, and how; `eventTarget` says which item that is. The
// item learns the event's session on the way.
export function applyUploadEvent(
  items: readonly UploadItem[],
  event: UploadEvent,
  payload: UploadEventPayload,
  now: number,
): { items: readonly UploadItem[]; before?: UploadItem; after?: UploadItem } {
  const session = payload.uploadSessionId;
  const update = (waiting: (item: UploadItem) => boolean, change: (item: UploadItem) => Partial<UploadItem>) =>
    updateAt(
      items,
      eventTarget(items, (item) => item.uploadSessionId, { session, projectId: payload.projectId }, waiting),
      (item) => ({ ...change(item), uploadSessionId: session ?? item.uploadSessionId }),
    );
  switch (event) {
    case "upload:started":
      // It comes twice per upload, both times with the session. The first carries no total size
      // and clears the one the screen gave; the second, with the size the backend counted, finds
      // its item already uploading and fills it in.
      return update(
        (item) => item.status === "pending",
        () => ({ status: "uploading", actualTotalSize: payload.totalSize }),
      );
    case "upload:progress":
      return update(isActive, () => ({
        status: "uploading",
        bytesTransferred: payload.bytesTransferred,
        uploadSpeed: payload.speed,
        etaSeconds: payload.filename === "verification" ? 0 : payload.etaSeconds,
        currentFilename: payload.filename,
      }));
    case "upload:s3complete":
      return update(
        (item) => item.status === "uploading",
        (item) => ({
          bytesTransferred: payload.totalBytes || item.actualTotalSize || item.estimatedSize,
          currentFilename: "verification",
        }),
      );
    case "upload:complete":
      return update(isActive, () => ({ status: "completed", endTime: now }));
    case "upload:error":
      return update(isActive, () => ({ status: "error", error: payload.error, endTime: now }));
  }
}
