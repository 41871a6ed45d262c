import type { FileCountResult } from "../bridge/records";
import { formatByteSize } from "../shared/byte_size";
import { lastPathPart } from "../shared/path";
import { labelOf } from "./label";

// What the chosen local paths hold, added up over all of them.
export interface SourceAnalysis {
  isAnalyzing: boolean;
  error: string | null;
  totalFiles: number;
  totalSize: number; // bytes
}

export const noAnalysis: SourceAnalysis = { isAnalyzing: false, error: null, totalFiles: 0, totalSize: 0 };

// Counts every path in turn. The first count that carries an error ends the analysis with that
// error; a count that fails outright ends it with a message of our own.
export async function analyzeSources(
  paths: readonly string[],
  count: (path: string) => Promise<FileCountResult>,
): Promise<SourceAnalysis> {
  let totalFiles = 0;
  let totalSize = 0;
  try {
    for (const path of paths) {
      const counted = await count(path);
      if (counted.error) return { ...noAnalysis, error: counted.error };
      totalFiles += counted.total_files;
      totalSize += counted.total_size;
    }
  } catch {
    return { ...noAnalysis, error: "Failed to analyze files" };
  }
  return { ...noAnalysis, totalFiles, totalSize };
}

// Sizes on this screen: the dashboard's format, but no unit beyond TB.
export function formatUploadSize(bytes: number): string {
  return formatByteSize(bytes, "TB");
}

// A chosen folder whose name the backend will store under a different label, with that label.
export interface Rename {
  name: string;
  label: string;
}

export function renamesOf(paths: readonly string[]): Rename[] {
  return paths
    .map((path) => ({ name: lastPathPart(path), label: labelOf(lastPathPart(path)) }))
    .filter(({ name, label }) => name !== label);
}

// The source button's text: what is chosen and how far its analysis got.
export function sourceButtonText(paths: readonly string[], analysis: SourceAnalysis): string {
  if (paths.length === 0) return "Select Files/Folders";
  if (analysis.isAnalyzing) return "Analyzing files...";
  if (analysis.error) return `Error: ${analysis.error}`;
  if (analysis.totalFiles === 0) return `${paths.length} item(s) selected`;
  const size = formatUploadSize(analysis.totalSize);
  if (analysis.totalFiles === 1) return `1 file selected (${size})`;
  return `${analysis.totalFiles} files selected (${size})`;
}

// The line under the chosen paths once files were counted.
export function containsText(analysis: SourceAnalysis): string {
  const plural = analysis.totalFiles === 1 ? "" : "s";
  return `Contains ${analysis.totalFiles} file${plural}(${formatUploadSize(analysis.totalSize)} total)`;
}
