import { failureMessage } from "../bridge/runtime";

export const sessionExpiredMessage = "Your session has expired. Please sign in again.";

export interface SignInState {
  isAuthenticated: boolean;
  userCode: string | null;
  isLoading: boolean;
  error: string | null;
}

// The sign-in state of one page load. `deviceLogin` starts the backend's device flow and
// resolves with the user code to show.
export class SignInStore {
  private state: SignInState = { isAuthenticated: false, userCode: null, isLoading: false, error: null };
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deviceLogin: () => Promise<string>) {}

  getState = (): SignInState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // Resolves true when the device flow started; a failure is kept in `error`.
  async startSignIn(): Promise<boolean> {
    this.update({ isLoading: true, error: null });
    try {
      const userCode = await this.deviceLogin();
      this.update({ userCode, isLoading: false });
      return true;
    } catch (reason) {
      this.update({ error: failureMessage(reason) || "Failed to login", isLoading: false });
      return false;
    }
  }

  setAuthenticated(isAuthenticated: boolean): void {
    this.update({ isAuthenticated });
  }

  // The backend signed out because the service refused the token: the sign-in screen says so
  // until a new sign-in starts, and the old user code is gone.
  sessionExpired(): void {
    this.update({ isAuthenticated: false, userCode: null, isLoading: false, error: sessionExpiredMessage });
  }

  private update(change: Partial<SignInState>): void {
    this.state = { ...this.state, ...change };
    this.listeners.forEach((listener) => listener());
  }
}
