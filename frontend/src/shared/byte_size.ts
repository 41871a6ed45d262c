const units = ["Bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"] as const;
export type ByteUnit = (typeof units)[number];

// A size in the largest 1024-step unit it fills, up to two decimals with trailing zeros dropped
// ("1.5 KB", "0 Bytes"), as the dashboard and the upload screen show sizes. The upload screen
// stops at TB ("2048 TB"); the dashboard goes on to YB.
export function formatByteSize(bytes: number, largestUnit: ByteUnit = "YB"): string {
  if (bytes === 0) return `0 ${units[0]}`;
  const unit = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), units.indexOf(largestUnit));
  return `${Math.round((bytes / 1024 ** unit) * 100) / 100} ${units[unit]}`;
}
