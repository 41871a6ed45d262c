import { describe, expect, it } from "vitest";
import { containsText, noAnalysis, sourceButtonText, type SourceAnalysis } from "./sources";

describe("source texts", () => {
  const counted = (totalFiles: number, totalSize: number): SourceAnalysis => ({ ...noAnalysis, totalFiles, totalSize });
  it.each<[string, string[], SourceAnalysis, string]>([
    ["nothing chosen", [], noAnalysis, "Select Files/Folders"],
    ["analysing", ["/data/shoot"], { ...noAnalysis, isAnalyzing: true }, "Analyzing files..."],
    ["a failed analysis", ["/data/gone"], { ...noAnalysis, error: "path does not exist" }, "Error: path does not exist"],
    ["no files counted", ["/data/empty", "/data/also-empty"], noAnalysis, "2 item(s) selected"],
    ["one file", ["/data/report.pdf"], counted(1, 1536), "1 file selected (1.5 KB)"],
    ["several files", ["/data/shoot"], counted(42, 3 * 1_073_741_824), "42 files selected (3 GB)"],
    ["bytes only", ["/data/notes"], counted(2, 900), "2 files selected (900 Bytes)"],
    ["two decimals at most", ["/data/shoot"], counted(7, 1_234_567), "7 files selected (1.18 MB)"],
    ["nothing beyond TB", ["/data/vault"], counted(9, 2048 * 1024 ** 4), "9 files selected (2048 TB)"],
    ["only empty files", ["/data/blank"], counted(3, 0), "3 files selected (0 Bytes)"],
  ])("%s", (_case, paths, analysis, text) => {
    expect(sourceButtonText(paths, analysis)).toBe(text);
  });

  it.each<[number, number, string]>([
    [1, 1536, "Contains 1 file(1.5 KB total)"],
    [4, 128 * 1024 ** 2, "Contains 4 files(128 MB total)"],
  ])("%d files of %d bytes under the chosen paths", (totalFiles, totalSize, text) => {
    expect(containsText({ ...noAnalysis, totalFiles, totalSize })).toBe(text);
  });
});
