import type { QuotaInfo } from "../bridge/records";

const factors: Record<string, number> = {
  b: 1,
  kb: 1024,
  kib: 1024,
  mb: 1024 ** 2,
  mib: 1024 ** 2,
  gb: 1024 ** 3,
  gib: 1024 ** 3,
  tb: 1024 ** 4,
  tib: 1024 ** 4,
};

// The service sends its quota sizes already formatted ("1.5 GB"); this reads them back as bytes.
// A text it cannot read counts as nothing, so an odd answer never lets an upload through.
export function parseSize(text: string): number {
  const found = /^(\d+(?:\.\d+)?)\s*([a-z]*)$/i.exec(text.trim());
  if (!found) return 0;
  const factor = found[2] === "" ? 1 : factors[found[2].toLowerCase()];
  return factor === undefined ? 0 : Math.floor(Number(found[1]) * factor);
}

const requiredUnits = ["B", "KB", "MB", "GB", "TB"];

// The size an upload needs, as the quota message names it: "1.50 GB".
export function formatRequiredSize(bytes: number): string {
  if (bytes <= 0) return "0 B";
  let unit = 0;
  while (unit < requiredUnits.length - 1 && bytes >= 1024 ** (unit + 1)) unit += 1;
  return `${(bytes / 1024 ** unit).toFixed(2)} ${requiredUnits[unit]}`;
}

export interface QuotaDecision {
  allowed: boolean;
  required: string;
  available: string;
  percentAfter: number; // 0 to 100
}

// Whether an upload of `totalSize` bytes fits the quota. No quota at all (not loaded, or the
// service sent none) refuses: the service would refuse the upload anyway.
export function quotaDecision(quota: QuotaInfo | null | undefined, totalSize: number): QuotaDecision {
  const required = formatRequiredSize(totalSize);
  if (!quota) return { allowed: false, required, available: "0 B", percentAfter: 100 };
  const purchased = parseSize(quota.purchased);
  const after = purchased > 0 ? ((parseSize(quota.used) + totalSize) / purchased) * 100 : 100;
  return {
    allowed: parseSize(quota.remaining) >= totalSize,
    required,
    available: quota.remaining,
    percentAfter: Math.min(after, 100),
  };
}

export function insufficientQuotaText({ required, available }: QuotaDecision): string {
  return `Insufficient storage quota. You need ${required} but only have ${available} available.`;
}

// Set when the upload leaves less than a tenth of the quota free; the upload still goes ahead.
export function quotaWarningText({ percentAfter }: QuotaDecision): string | null {
  return percentAfter >= 90 ? `This upload will use ${percentAfter.toFixed(1)}% of your storage quota.` : null;
}
