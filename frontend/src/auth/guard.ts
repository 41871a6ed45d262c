export interface StatusView {
  isFetching: boolean; // a fetch of the sign-in status is running
  data: boolean | undefined; // the last fetched status, if any
}

export type GuardDecision = "loading" | "login" | "show";

// What a dashboard route does with the sign-in status. A screen is shown only on a status of
// true; a fetch on its way otherwise shows "Loading...". Before the bridge is ready no fetch can
// run and nothing is known, which sends the user to the sign-in screen too.
export function guardDecision({ isFetching, data }: StatusView): GuardDecision {
  if (data === true) return "show";
  return isFetching ? "loading" : "login";
}
