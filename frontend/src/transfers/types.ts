export type UploadStatus = "pending" | "uploading" | "completed" | "error";
export type DownloadStatus = "pending" | "downloading" | "completed" | "error";

export interface UploadItem {
  id: string;
  sourcePath: string;
  projectId: string;
  projectName: string;
  totalFiles?: number;
  actualTotalSize?: number;
  estimatedSize: number;
  status: UploadStatus;
  uploadSessionId?: string;
  bytesTransferred?: number;
  uploadSpeed?: number;
  etaSeconds?: number;
  currentFilename?: string;
  error?: string;
  startTime: number;
  endTime?: number;
}

export interface DownloadItem {
  id: string;
  sourcePath: string;
  destinationPath: string;
  projectId: string;
  projectName: string;
  type: "direct" | "zip";
  totalSize?: number;
  totalFiles?: number;
  status: DownloadStatus;
  downloadSessionId?: string;
  downloadedSize?: number;
  downloadSpeed?: number;
  etaSeconds?: number;
  currentFilename?: string;
  error?: string;
  startTime: number;
  endTime?: number;
}

// What a screen gives when it adds an item.
export type NewUpload = Pick<UploadItem, "sourcePath" | "projectId" | "projectName" | "totalFiles" | "actualTotalSize">;
export type NewDownload = Pick<
  DownloadItem,
  "sourcePath" | "destinationPath" | "projectId" | "projectName" | "type" | "totalSize" | "totalFiles"
>;

export type TransferItem = UploadItem | DownloadItem;

export function isActive(item: TransferItem): boolean {
  return item.status === "pending" || item.status === "uploading" || item.status === "downloading";
}

export function isFinished(item: TransferItem): boolean {
  return item.status === "completed" || item.status === "error";
}
