import type { DownloadItem, UploadItem } from "../transfers/types";

// Items as the lists hold them, with only the fields a test cares about given.
export function upload(fields: Partial<UploadItem>): UploadItem {
  return {
    id: `upload_${Math.random()}`,
    sourcePath: "/home/ann/photos",
    projectId: "p1",
    projectName: "Photos",
    estimatedSize: 0,
    status: "pending",
    startTime: 0,
    ...fields,
  };
}

export function download(fields: Partial<DownloadItem>): DownloadItem {
  return {
    id: `download_${Math.random()}`,
    sourcePath: "reports/q1.pdf",
    destinationPath: "/home/ann/Downloads/q1.pdf",
    projectId: "p1",
    projectName: "Reports",
    type: "direct",
    status: "pending",
    startTime: 0,
    ...fields,
  };
}
