import { describe, expect, it } from "vitest";
import { noAnalysis, sourceButtonText, type SourceAnalysis } from "./sources";

describe("sourceButtonText", () => {
  const counted = (totalFiles: number, totalSize: number): SourceAnalysis => ({ ...noAnalysis, totalFiles, totalSize });
  it.each<[string, string[], SourceAnalysis, string]>([
    ["nothing chosen", [], noAnalysis, "Select Files/Folders"],
    ["analysing", ["/data/shoot"], { ...noAnalysis, isAnalyzing: true }, "Analyzing files..."],
    ["a failed analysis", ["/data/gone"], { ...noAnalysis, error: "path does not exist" }, "Error: path does not exist"],
    ["no files counted", ["/data/empty", "/data/also-empty"], noAnalysis, "2 item(s) selected"],
    ["one file", ["/data/report.pdf"], counted(1, 1536), "1 file selected (1.5 KB)"],
    ["several files", ["/data/shoot"], counted(42, 3 * 1_073_741_824), "42 files selected (3.0 GB)"],
    ["bytes only", ["/data/notes"], counted(2, 900), "2 files selected (900 Bytes)"],
  ])("%s", (_case, paths, analysis, text) => {
    expect(sourceButtonText(paths, analysis)).toBe(text);
  });
});
