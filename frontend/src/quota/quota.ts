import { useQuery } from "@tanstack/react-query";
import { App } from "../bridge/operations";
import { useBridgeReadiness } from "../bridge/readiness";

// The quotas are cached once for the whole page; each screen that shows one says how often it
// refreshes it while shown (an interval only runs while a screen uses the value).
export const personalQuotaKey = ["personalQuota"] as const;
export const organizationQuotaKey = (organizationId: string) => ["organizationQuota", organizationId] as const;

export function usePersonalQuota(refetchInterval: number) {
  const { isReady } = useBridgeReadiness();
  return useQuery({
    queryKey: personalQuotaKey,
    queryFn: () => App.GetPersonalQuota(),
    enabled: isReady,
    refetchInterval,
  });
}

export function useOrganizationQuota(organizationId: string, refetchInterval: number) {
  const { isReady } = useBridgeReadiness();
  return useQuery({
    queryKey: organizationQuotaKey(organizationId),
    queryFn: () => App.GetOrganizationQuota(organizationId),
    enabled: isReady,
    refetchInterval,
  });
}
