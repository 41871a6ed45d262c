import { QueryClient } from "@tanstack/react-query";

// Every query and mutation is a bound call into our own program, which already retries the
// network where a retry helps. Asking again here only hid a failure behind about 7 seconds of
// silent attempts, so a failed answer shows at once; the screens that refresh by interval, on
// focus or on a new visit ask again in their own time. A mutation is never repeated: it changes
// data on the service.
export function makeQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: false },
      mutations: { retry: false },
    },
  });
}
