import { describe, expect, it } from "vitest";
import { download, upload } from "../test/items";
import type { DownloadItem, UploadItem } from "./types";
import {
  applyDownloadEvent,
  downloadPercent,
  downloadSummary,
  type DownloadEvent,
  type DownloadEventPayload,
} from "./download_list";
import { applyUploadEvent, uploadPercent, uploadSummary, type UploadEvent, type UploadEventPayload } from "./upload_list";

describe("uploadPercent", () => {
  it.each([
    ["an empty list", [], 0],
    ["sizes all 0", [upload({ status: "uploading", bytesTransferred: 10 })], 0],
    [
      "completed size plus bytes of the uploading items",
      [
        upload({ status: "completed", actualTotalSize: 100, estimatedSize: 100 }),
        upload({ status: "uploading", estimatedSize: 300, bytesTransferred: 50 }),
        upload({ status: "pending", estimatedSize: 600 }),
      ],
      15,
    ],
    [
      "the real size wins over the estimate; failed items count only in the total",
      [
        upload({ status: "uploading", actualTotalSize: 200, estimatedSize: 7_000_000, bytesTransferred: 100 }),
        upload({ status: "error", actualTotalSize: 200, estimatedSize: 200, bytesTransferred: 150 }),
      ],
      25,
    ],
  ])("%s", (_, items, percent) => {
    expect(uploadPercent(items)).toBe(percent);
  });
});

describe("downloadPercent", () => {
  it.each([
    ["an empty list", [], 0],
    [
      "a completed ZIP without size and half of a 100-byte file",
      [
        download({ type: "zip", status: "completed" }),
        download({ status: "downloading", totalSize: 100, downloadedSize: 50 }),
      ],
      75,
    ],
    [
      "sized items only",
      [
        download({ status: "completed", totalSize: 300 }),
        download({ status: "downloading", totalSize: 100, downloadedSize: 20 }),
        download({ status: "pending", totalSize: 600, downloadedSize: 600 }),
      ],
      32,
    ],
    [
      "no sized item: finished ones, failures included, over all",
      [download({ status: "completed" }), download({ status: "error" }), download({ status: "downloading" })],
      67,
    ],
    [
      "a failed unsized item does not count as done beside sized ones",
      [download({ status: "error" }), download({ status: "completed", totalSize: 10 })],
      50,
    ],
  ])("%s", (_, items, percent) => {
    expect(downloadPercent(items)).toBe(percent);
  });
});

describe("summaries", () => {
  it.each([
    ["nothing", [], ""],
    ["one single-file upload", [upload({ status: "uploading", totalFiles: 1 })], "1 uploading"],
    ["one folder", [upload({ status: "pending", totalFiles: 12 })], "12 files uploading"],
    [
      "items without a count count one file each",
      [upload({ status: "uploading" }), upload({ status: "pending" }), upload({ status: "completed", totalFiles: 40 })],
      "2 files uploading",
    ],
    ["finished only", [upload({ status: "completed" }), upload({ status: "completed" }), upload({ status: "error" })], "2 completed, 1 failed"],
    ["failures only", [upload({ status: "error" })], "1 failed"],
  ])("uploads: %s", (_, items, text) => {
    expect(uploadSummary(items)).toBe(text);
  });

  it.each([
    ["one active", [download({ status: "downloading" }), download({ status: "completed" })], "1 download active"],
    ["two active", [download({ status: "pending" }), download({ status: "downloading" })], "2 downloads active"],
    ["finished only", [download({ status: "completed" })], "1 completed"],
  ])("downloads: %s", (_, items, text) => {
    expect(downloadSummary(items)).toBe(text);
  });
});

// Two transfers into project p1 and one into p2, each event applied to the list the one before left.
describe("upload events reach their own item", () => {
  const a = upload({ id: "a", estimatedSize: 100, actualTotalSize: 100 });
  const b = upload({ id: "b", estimatedSize: 200, actualTotalSize: 200 });
  const other = upload({ id: "other", projectId: "p2" });
  const started: [UploadEvent, UploadEventPayload][] = [
    ["upload:started", { projectId: "p1", uploadSessionId: "sa", totalBytes: 100 }],
    ["upload:started", { projectId: "p1", uploadSessionId: "sb", totalBytes: 200 }],
  ];
  type Seen = Pick<UploadItem, "status" | "uploadSessionId" | "actualTotalSize" | "bytesTransferred" | "currentFilename" | "error">;
  // Every field named, so that an expected undefined means "not set".
  const seen = ({ status, uploadSessionId, actualTotalSize, bytesTransferred, currentFilename, error }: UploadItem): Seen => ({
    status, uploadSessionId, actualTotalSize, bytesTransferred, currentFilename, error,
  });

  it.each<[string, UploadItem[], [UploadEvent, UploadEventPayload][], Partial<Seen>[]]>([
    [
      "each start takes the next pending item of its project; the second form fills its own item's size",
      [a, other, b],
      [
        ...started,
        ["upload:started", { projectId: "p1", uploadSessionId: "sb", totalFiles: 1, totalSize: 190 }],
        ["upload:started", { projectId: "p1", uploadSessionId: "sa", totalFiles: 1, totalSize: 90 }],
      ],
      [
        { status: "uploading", uploadSessionId: "sa", actualTotalSize: 90 },
        { status: "pending", uploadSessionId: undefined },
        { status: "uploading", uploadSessionId: "sb", actualTotalSize: 190 },
      ],
    ],
    [
      "progress of the later upload goes to the later item",
      [a, b],
      [
        ...started,
        ["upload:progress", { projectId: "p1", uploadSessionId: "sb", bytesTransferred: 40, filename: "b.jpg" }],
        ["upload:progress", { projectId: "p1", uploadSessionId: "sa", bytesTransferred: 10, filename: "a.jpg" }],
      ],
      [
        { bytesTransferred: 10, currentFilename: "a.jpg" },
        { bytesTransferred: 40, currentFilename: "b.jpg" },
      ],
    ],
    [
      "storage completion, completion and failure each end their own item",
      [a, b],
      [
        ...started,
        ["upload:s3complete", { projectId: "p1", uploadSessionId: "sb", totalBytes: 0 }],
        ["upload:complete", { projectId: "p1", uploadSessionId: "sb" }],
        ["upload:error", { projectId: "p1", uploadSessionId: "sa", error: "disk read failed" }],
      ],
      [
        { status: "error", error: "disk read failed", bytesTransferred: undefined },
        { status: "completed", bytesTransferred: 200, currentFilename: "verification" },
      ],
    ],
    [
      "the end of a cancelled upload goes to no other item",
      [upload({ ...a, status: "error", error: "Upload cancelled by user", uploadSessionId: "sa" }), upload({ ...b, status: "uploading", uploadSessionId: "sb" })],
      [["upload:error", { projectId: "p1", uploadSessionId: "sa", error: "cancelled by user" }]],
      [
        { status: "error", error: "Upload cancelled by user" },
        { status: "uploading", error: undefined },
      ],
    ],
    [
      "late reports for a finished item change nothing",
      [a, b],
      [
        ...started,
        ["upload:complete", { projectId: "p1", uploadSessionId: "sa" }],
        ["upload:progress", { projectId: "p1", uploadSessionId: "sa", bytesTransferred: 99 }],
        ["upload:error", { projectId: "p1", uploadSessionId: "sa", error: "late" }],
      ],
      [
        { status: "completed", error: undefined, bytesTransferred: undefined },
        { status: "uploading", error: undefined, bytesTransferred: undefined },
      ],
    ],
    [
      "an unknown session goes to the first active item of its project without a session, which learns it",
      [upload({ ...a, status: "uploading", uploadSessionId: "sa" }), b, other],
      [["upload:progress", { projectId: "p1", uploadSessionId: "sx", bytesTransferred: 7 }]],
      [
        { uploadSessionId: "sa", bytesTransferred: undefined },
        { status: "uploading", uploadSessionId: "sx", bytesTransferred: 7 },
        { status: "pending", uploadSessionId: undefined },
      ],
    ],
    [
      "an event without a session takes no item that has one",
      [upload({ ...a, status: "uploading", uploadSessionId: "sa" }), b],
      [["upload:complete", { projectId: "p1" }]],
      [{ status: "uploading" }, { status: "completed", uploadSessionId: undefined }],
    ],
    [
      "a start finds no pending item: nothing changes",
      [upload({ ...a, status: "uploading", uploadSessionId: "sa" }), upload({ ...b, status: "completed" })],
      [["upload:started", { projectId: "p1", uploadSessionId: "sb", totalSize: 5 }]],
      [{ status: "uploading", uploadSessionId: "sa" }, { status: "completed", uploadSessionId: undefined }],
    ],
  ])("%s", (_, items, events, expected) => {
    const after = events.reduce<readonly UploadItem[]>((list, [event, payload]) => applyUploadEvent(list, event, payload, 1).items, items);
    expect(after.map(seen)).toMatchObject(expected);
  });
});

describe("download events reach their own item", () => {
  const a = download({ id: "a", sourcePath: "a.bin" });
  const b = download({ id: "b", sourcePath: "b.bin" });
  const started: [DownloadEvent, DownloadEventPayload][] = [
    ["download:started", { projectId: "p1", downloadSessionId: "da", totalSize: 0, totalFiles: 0 }],
    ["download:started", { projectId: "p1", downloadSessionId: "db", totalSize: 800, totalFiles: 0 }],
  ];
  type Seen = Pick<DownloadItem, "status" | "downloadSessionId" | "downloadedSize" | "totalSize" | "error" | "destinationPath">;
  const seen = ({ status, downloadSessionId, downloadedSize, totalSize, error, destinationPath }: DownloadItem): Seen => ({
    status, downloadSessionId, downloadedSize, totalSize, error, destinationPath,
  });

  it.each<[string, DownloadItem[], [DownloadEvent, DownloadEventPayload][], Partial<Seen>[]]>([
    [
      "progress goes to the item of its session",
      [a, b],
      [
        ...started,
        ["download:progress", { projectId: "p1", downloadSessionId: "db", downloadedSize: 100, totalSize: 800 }],
        ["download:progress", { projectId: "p1", downloadSessionId: "da", downloadedSize: 10, totalSize: 50 }],
      ],
      [
        { status: "downloading", downloadSessionId: "da", downloadedSize: 10, totalSize: 50 },
        { status: "downloading", downloadSessionId: "db", downloadedSize: 100, totalSize: 800 },
      ],
    ],
    [
      "a failure of the later download ends only that one",
      [a, b],
      [...started, ["download:error", { projectId: "p1", downloadSessionId: "db", error: "no space left on device" }]],
      [{ status: "downloading", error: undefined }, { status: "error", error: "no space left on device" }],
    ],
    [
      "completion and cancellation each end their own item; late reports change nothing",
      [a, b],
      [
        ...started,
        ["download:complete", { projectId: "p1", downloadSessionId: "db", destinationPath: "/d/b.bin" }],
        ["download:progress", { projectId: "p1", downloadSessionId: "db", downloadedSize: 1 }],
        ["download:cancelled", { projectId: "p1", downloadSessionId: "da" }],
        ["download:error", { projectId: "p1", downloadSessionId: "da", error: "late" }],
      ],
      [
        { status: "error", error: "Download cancelled" },
        { status: "completed", destinationPath: "/d/b.bin", downloadedSize: undefined },
      ],
    ],
    [
      "an unknown session goes to the first active item of its project without a session",
      [download({ ...a, status: "downloading", downloadSessionId: "da" }), b],
      [["download:complete", { projectId: "p1", downloadSessionId: "dx" }]],
      [{ status: "downloading" }, { status: "completed", downloadSessionId: "dx" }],
    ],
    [
      "the short forms, without session or project, match nothing",
      [b],
      [["download:error", { error: "x" }], ["download:complete", {}]],
      [{ status: "pending" }],
    ],
  ])("%s", (_, items, events, expected) => {
    const after = events.reduce<readonly DownloadItem[]>((list, [event, payload]) => applyDownloadEvent(list, event, payload, 1).items, items);
    expect(after.map(seen)).toMatchObject(expected);
  });
});
