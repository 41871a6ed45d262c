import { createContext, useContext, useState, useSyncExternalStore, type ReactNode } from "react";
import { App } from "../bridge/operations";
import { SignInStore, type SignInState } from "./sign_in_state";

const SignInContext = createContext<SignInStore | null>(null);

export function SignInProvider({ children }: { children: ReactNode }) {
  const [store] = useState(() => new SignInStore(() => App.DeviceLogin()));
  return <SignInContext.Provider value={store}>{children}</SignInContext.Provider>;
}

export function useSignIn(): { state: SignInState; store: SignInStore } {
  const store = useContext(SignInContext);
  if (!store) throw new Error("useSignIn outside SignInProvider");
  const state = useSyncExternalStore(store.subscribe, store.getState);
  return { state, store };
}
