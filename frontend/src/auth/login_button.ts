export interface LoginButtonInput {
  statusLoading: boolean; // the sign-in status is being fetched for the first time
  started: boolean; // a sign-in was started on this screen
  isReady: boolean; // the shell's bridge is ready
  signingIn: boolean; // the device flow is being started right now
}

export interface LoginButton {
  label: string;
  disabled: boolean;
}

export function loginButton({ statusLoading, started, isReady, signingIn }: LoginButtonInput): LoginButton {
  if (statusLoading) return { label: "Loading...", disabled: true };
  if (started) return { label: "Check your browser", disabled: true };
  // A second press while the first is on its way would start a second device flow.
  if (isReady) return { label: "Log in with Device Flow", disabled: signingIn };
  return { label: "Initializing...", disabled: true };
}
