const dashboardUnits = ["Bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"];

// A size in the largest 1024-step unit it fills, up to two decimals with trailing zeros dropped
// ("1.5 KB", "0 Bytes"). Screens with a shorter unit list stop at its last unit ("2048 TB").
export function formatByteSize(bytes: number, units: readonly string[] = dashboardUnits): string {
  if (bytes === 0) return `0 ${units[0]}`;
  const unit = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), units.length - 1);
  return `${Math.round((bytes / 1024 ** unit) * 100) / 100} ${units[unit]}`;
}
