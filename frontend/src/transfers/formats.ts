const KB = 1024;
const units = ["B", "KB", "MB", "GB"];

// A byte count in the largest unit it fills (1024 to a step), with one decimal; whole bytes below
// one KB, and the last unit for anything larger.
function inUnits(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (value >= KB && unit < units.length - 1) {
    value /= KB;
    unit += 1;
  }
  return unit === 0 ? `${Math.round(bytes)} ${units[0]}` : `${value.toFixed(1)} ${units[unit]}`;
}

// Bytes per second; empty when there is nothing sensible to show.
export function formatSpeed(bytesPerSecond: number | undefined): string {
  if (bytesPerSecond === undefined || !Number.isFinite(bytesPerSecond) || bytesPerSecond <= 0) return "";
  return `${inUnits(bytesPerSecond)}/s`;
}

// Seconds left; empty below one second.
export function formatTimeLeft(seconds: number | undefined): string {
  if (seconds === undefined || !Number.isFinite(seconds) || seconds < 1) return "";
  if (seconds < 60) return `${Math.round(seconds)}s`;
  if (seconds < 3600) return `${Math.round(seconds / 60)}m`;
  if (seconds < 86_400) return `${Math.round(seconds / 3600)}h`;
  return `${Math.round(seconds / 86_400)}d`;
}

export function formatBytes(bytes: number | undefined): string {
  return inUnits(bytes ?? 0);
}
