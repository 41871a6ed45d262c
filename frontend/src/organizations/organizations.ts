import { useQuery } from "@tanstack/react-query";
import { App } from "../bridge/operations";
import { useBridgeReadiness } from "../bridge/readiness";
import type { Organization } from "../bridge/records";

// An organization the page can act on. The program leaves an empty id out, and without one an
// organization can be neither managed nor asked for its quota, so the list skips it.
export type ListedOrganization = Organization & { id: string };

// Screens that change an organization invalidate the cached list under this key.
export const organizationsKey = ["organizations"] as const;

// The signed-in user's organizations, asked once the bridge is ready.
export function useOrganizations() {
  const { isReady } = useBridgeReadiness();
  return useQuery({
    queryKey: organizationsKey,
    queryFn: async () =>
      (await App.GetOrganizations()).filter((organization): organization is ListedOrganization => Boolean(organization.id)),
    enabled: isReady,
  });
}
