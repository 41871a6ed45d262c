import type { QuotaInfo } from "../bridge/records";
import type { Tone } from "../shared/tones";

// A figure the service leaves out counts as nothing, so that such a quota reads as unbought.
export function filledQuota(quota: Partial<QuotaInfo> | undefined): QuotaInfo {
  return {
    purchased: quota?.purchased || "0 B",
    used: quota?.used || "0 B",
    remaining: quota?.remaining || "0 B",
    percentage_used: quota?.percentage_used ?? 0,
    can_upload: quota?.can_upload ?? false,
  };
}

// The upload status on the billing screen warns earlier than the dashboard does: a buyer should
// see a quota running low while there is still time to top it up.
export function quotaTone(quota: QuotaInfo): Tone {
  if (!quota.can_upload || quota.percentage_used >= 90) return "red";
  if (quota.percentage_used >= 75) return "yellow";
  return "green";
}
