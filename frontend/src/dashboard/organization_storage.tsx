import { nothingPurchased } from "../quota/figures";
import { useOrganizationQuota } from "../quota/quota";
import { toneText } from "../shared/tones";
import { UsageBar } from "../shared/usage_bar";
import { usageTone } from "./rules";

const refreshMs = 60_000;

// An organization's remaining storage on its card. The line stays away until there is something
// to tell: while loading, on failure and when the organization has bought nothing.
export function OrganizationStorage({ organizationId, organizationName }: { organizationId: string; organizationName: string }) {
  const organization = useOrganizationQuota(organizationId, refreshMs);
  const quota = organization.isError ? undefined : organization.data?.quota;
  if (!quota || nothingPurchased(quota)) return null;
  const tone = usageTone(quota);
  return (
    <div className="space-y-1 text-xs">
      <p>
        <span className="text-slate-400">Storage:</span>{" "}
        <span className={`font-medium ${toneText[tone]}`}>{`${quota.remaining} available`}</span>
      </p>
      <UsageBar label={`${organizationName} storage used`} percentage={quota.percentage_used} tone={tone} thin />
    </div>
  );
}
