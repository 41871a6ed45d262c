import { describe, expect, it } from "vitest";
import { download, upload } from "../test/items";
import { downloadPercent, downloadSummary } from "./download_list";
import { uploadPercent, uploadSummary } from "./upload_list";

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
