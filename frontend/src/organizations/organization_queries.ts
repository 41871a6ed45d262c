import { useQuery } from "@tanstack/react-query";
import { App } from "../bridge/operations";
import { useBridgeReadiness } from "../bridge/readiness";

// The members screen's data. Each waits for the bridge, and the organization's two for an ID.

export const organizationMembersKey = (organizationId: string) => ["organizationUsers", organizationId] as const;

export function useOrganization(organizationId: string) {
  const { isReady } = useBridgeReadiness();
  return useQuery({
    queryKey: ["organization", organizationId],
    queryFn: () => App.GetOrganization(organizationId),
    enabled: isReady && organizationId !== "",
  });
}

export function useOrganizationMembers(organizationId: string) {
  const { isReady } = useBridgeReadiness();
  return useQuery({
    queryKey: organizationMembersKey(organizationId),
    queryFn: () => App.GetOrganizationUsers(organizationId),
    enabled: isReady && organizationId !== "",
  });
}

export function useUserProfile() {
  const { isReady } = useBridgeReadiness();
  return useQuery({ queryKey: ["userProfile"], queryFn: () => App.GetUserProfile(), enabled: isReady });
}
