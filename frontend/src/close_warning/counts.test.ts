import { describe, expect, it } from "vitest";
import { closeWarningCounts, closeWarningSentence } from "./counts";

const idle = { upload: false, download: false };

describe("closeWarningCounts", () => {
  it.each([
    ["1 upload from the backend", { hasActiveTransfers: true, transferStatus: { activeUploads: 1, activeDownloads: 0 } }, idle, { uploads: 1, downloads: 0 }],
    ["the lists' active download counts 1", { hasActiveTransfers: true, transferStatus: { activeUploads: 1, activeDownloads: 0 } }, { upload: true, download: true }, { uploads: 1, downloads: 1 }],
    ["backend counts above the lists' 1", { hasActiveTransfers: true, transferStatus: { activeUploads: 3, activeDownloads: 2 } }, { upload: true, download: true }, { uploads: 3, downloads: 2 }],
    ["no transfer status: the lists alone", { hasActiveTransfers: true }, { upload: true, download: false }, { uploads: 1, downloads: 0 }],
    ["hasActiveTransfers false does nothing", { hasActiveTransfers: false, transferStatus: { activeUploads: 2 } }, { upload: true, download: true }, null],
    ["nothing counted anywhere", { hasActiveTransfers: true, transferStatus: { activeUploads: 0, activeDownloads: 0 } }, idle, null],
    ["no payload", undefined, { upload: true, download: true }, null],
  ])("%s", (_, payload, lists, expected) => {
    expect(closeWarningCounts(payload, lists)).toEqual(expected);
  });
});

describe("closeWarningSentence", () => {
  it.each([
    [{ uploads: 1, downloads: 0 }, "You have 1 upload currently running."],
    [{ uploads: 2, downloads: 1 }, "You have 2 uploads and 1 download currently running."],
    [{ uploads: 0, downloads: 3 }, "You have 3 downloads currently running."],
  ])("%o", (counts, sentence) => {
    expect(closeWarningSentence(counts)).toBe(sentence);
  });
});
