// The sign-in events the backend sends to the page, by name.
export const AuthEvent = {
  Success: "auth:success",
  Failed: "auth:failed",
  Logout: "auth:logout",
  // The service refused the signed-in token; the backend has already signed out.
  Expired: "auth:expired",
} as const;

export type AuthEventName = (typeof AuthEvent)[keyof typeof AuthEvent];
