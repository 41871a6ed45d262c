import { eventTarget, finishedSummary, updateAt } from "./list_common";
import { isActive, type DownloadItem } from "./types";

export const downloadEvents = [
  "download:started",
  "download:progress",
  "download:complete",
  "download:error",
  "download:cancelled",
] as const;
export type DownloadEvent = (typeof downloadEvents)[number];

// The keys the backend's download events carry (each event a subset).
export interface DownloadEventPayload {
  projectId?: string;
  downloadSessionId?: string;
  totalSize?: number;
  totalFiles?: number;
  downloadedSize?: number;
  speed?: number;
  etaSeconds?: number;
  filename?: string;
  destinationPath?: string;
  error?: string;
}

export function downloadPercent(items: readonly DownloadItem[]): number {
  if (items.length === 0) return 0;
  const sized = items.filter((item) => (item.totalSize ?? 0) > 0);
  const unsized = items.filter((item) => !((item.totalSize ?? 0) > 0));
  if (sized.length === 0) {
    const finished = items.filter((item) => item.status === "completed" || item.status === "error").length;
    return Math.round((100 * finished) / items.length);
  }
  const sizedTotal = sized.reduce((sum, item) => sum + (item.totalSize ?? 0), 0);
  const sizedDone = sized.reduce((sum, item) => {
    if (item.status === "completed") return sum + (item.totalSize ?? 0);
    if (item.status === "downloading") return sum + (item.downloadedSize ?? 0);
    return sum;
  }, 0);
  const ratio = sizedDone / sizedTotal;
  if (unsized.length === 0) return Math.round(100 * ratio);
  const unsizedDone = unsized.filter((item) => item.status === "completed").length / unsized.length;
  const sizedShare = sized.length / items.length;
  const unsizedShare = unsized.length / items.length;
  return Math.round(100 * (sizedShare * ratio + unsizedShare * unsizedDone));
}

export function downloadSummary(items: readonly DownloadItem[]): string {
  const active = items.filter(isActive).length;
  if (active === 0) return finishedSummary(items);
  return active > 1 ? `${active} downloads active` : "1 download active";
}

// The one item a download event changes, and how; `eventTarget` says which item that is. The
// item learns the event's session on the way.
export function applyDownloadEvent(
  items: readonly DownloadItem[],
  event: DownloadEvent,
  payload: DownloadEventPayload,
  now: number,
): { items: readonly DownloadItem[]; before?: DownloadItem; after?: DownloadItem } {
  const session = payload.downloadSessionId;
  const update = (waiting: (item: DownloadItem) => boolean, change: (item: DownloadItem) => Partial<DownloadItem>) =>
    updateAt(
      items,
      eventTarget(items, (item) => item.downloadSessionId, { session, projectId: payload.projectId }, waiting),
      (item) => ({ ...change(item), downloadSessionId: session ?? item.downloadSessionId }),
    );
  const sizeFromEvent = (item: DownloadItem) => ((payload.totalSize ?? 0) > 0 ? payload.totalSize : item.totalSize);
  switch (event) {
    case "download:started":
      return update(
        (item) => item.status === "pending",
        (item) => ({
          status: "downloading",
          totalSize: sizeFromEvent(item),
          totalFiles: payload.totalFiles ?? item.totalFiles,
        }),
      );
    case "download:progress":
      return update(isActive, (item) => ({
        status: "downloading",
        downloadedSize: payload.downloadedSize,
        downloadSpeed: payload.speed,
        etaSeconds: payload.etaSeconds,
        totalSize: sizeFromEvent(item),
        currentFilename: payload.filename,
      }));
    case "download:complete":
      return update(isActive, (item) => ({
        status: "completed",
        endTime: now,
        destinationPath: payload.destinationPath || item.destinationPath,
      }));
    case "download:error":
      return update(isActive, () => ({ status: "error", error: payload.error, endTime: now }));
    case "download:cancelled":
      return update(isActive, () => ({ status: "error", error: "Download cancelled", endTime: now }));
  }
}
