import { toneBar, type Tone } from "./tones";

// A bar's filled share in percent: an overdrawn quota fills it, no more.
export function barWidth(percentage: number): number {
  return Math.max(0, Math.min(percentage, 100));
}

// How much of a quota is used, as a filled bar.
export function UsageBar({ label, percentage, tone, thin = false }: { label: string; percentage: number; tone: Tone; thin?: boolean }) {
  const width = barWidth(percentage);
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={width}
      className={`w-full overflow-hidden rounded-full bg-slate-700 ${thin ? "h-1" : "h-2"}`}
    >
      <div className={`h-full rounded-full ${toneBar[tone]}`} style={{ width: `${width}%` }} />
    </div>
  );
}
