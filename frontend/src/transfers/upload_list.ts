import { fileCount, finishedSummary, updateFirst } from "./list_common";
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

// The one item an upload event changes, and how. Events are matched by project: the backend's
// first "upload:started" and the page's items do not share a key until the session is known.
export function applyUploadEvent(
  items: readonly UploadItem[],
  event: UploadEvent,
  payload: UploadEventPayload,
  now: number,
): { items: readonly UploadItem[]; before?: UploadItem; after?: UploadItem } {
  const ofProject = (item: UploadItem) => item.projectId === payload.projectId;
  const activeOfProject = (item: UploadItem) => isActive(item) && ofProject(item);
  switch (event) {
    case "upload:started":
      // The first "upload:started" carries no total size and clears the one the screen gave.
      return updateFirst(
        items,
        (item) => item.status === "pending" && ofProject(item),
        () => ({ status: "uploading", uploadSessionId: payload.uploadSessionId, actualTotalSize: payload.totalSize }),
      );
    case "upload:progress":
      return updateFirst(items, activeOfProject, (item) => ({
        status: "uploading",
        bytesTransferred: payload.bytesTransferred,
        uploadSpeed: payload.speed,
        etaSeconds: payload.filename === "verification" ? 0 : payload.etaSeconds,
        currentFilename: payload.filename,
        uploadSessionId: payload.uploadSessionId ?? item.uploadSessionId,
      }));
    case "upload:s3complete":
      return updateFirst(
        items,
        (item) => item.status === "uploading" && ofProject(item) && item.uploadSessionId === payload.uploadSessionId,
        (item) => ({
          bytesTransferred: payload.totalBytes || item.actualTotalSize || item.estimatedSize,
          currentFilename: "verification",
        }),
      );
    case "upload:complete":
      return updateFirst(items, activeOfProject, () => ({ status: "completed", endTime: now }));
    case "upload:error":
      return updateFirst(items, activeOfProject, () => ({ status: "error", error: payload.error, endTime: now }));
  }
}
