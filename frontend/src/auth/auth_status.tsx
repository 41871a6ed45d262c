import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { useBridgeReadiness } from "../bridge/readiness";
import { AuthEvent } from "../bridge/events";
import { App } from "../bridge/operations";
import { subscribe } from "../bridge/runtime";
import { useSignIn } from "./sign_in_context";

export const authStatusKey = ["auth", "isLoggedIn"] as const;

// The one cached sign-in status that the sign-in screen and the dashboard guard share. Asked
// only once the bridge is ready; fresh for a minute; asked again whenever the window regains
// focus, so a sign-out elsewhere shows at once; a failed ask is not repeated
// (no query of the page is: see query_client.ts).
export function useAuthStatus() {
  const { isReady } = useBridgeReadiness();
  return useQuery({
    queryKey: authStatusKey,
    queryFn: () => App.IsLoggedIn(),
    enabled: isReady,
    staleTime: 60_000,
    refetchOnWindowFocus: "always",
  });
}

const authEvents = [
  [AuthEvent.Success, true],
  [AuthEvent.Failed, false],
  [AuthEvent.Logout, false],
  [AuthEvent.Expired, false],
] as const;

// Follows the backend's sign-in events for the whole page: each sets the sign-in state and has
// the status asked again (by whichever screen shows it). An expired session also leaves its
// message for the sign-in screen that the dashboard guard then shows.
export function AuthEventsListener() {
  const { isReady } = useBridgeReadiness();
  const { store } = useSignIn();
  const queryClient = useQueryClient();

  useEffect(() => {
    if (!isReady) return;
    const unsubscribes = authEvents.map(([event, authenticated]) =>
      subscribe(event, () => {
        if (event === AuthEvent.Expired) store.sessionExpired();
        else store.setAuthenticated(authenticated);
        void queryClient.invalidateQueries({ queryKey: authStatusKey });
      }),
    );
    return () => unsubscribes.forEach((unsubscribe) => unsubscribe());
  }, [isReady, store, queryClient]);

  return null;
}
