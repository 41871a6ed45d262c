const units = ["Bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"];

// A size as the dashboard shows it: the largest 1024-step unit it fills, up to two decimals with
// trailing zeros dropped ("1.5 KB", "0 Bytes").
export function formatByteSize(bytes: number): string {
  if (bytes === 0) return "0 Bytes";
  const unit = Math.floor(Math.log(bytes) / Math.log(1024));
  return `${Math.round((bytes / 1024 ** unit) * 100) / 100} ${units[unit]}`;
}
