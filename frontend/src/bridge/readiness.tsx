import { createContext, useContext, useSyncExternalStore, type ReactNode } from "react";
import { waitForBridge, type Readiness } from "./wait";

export interface ReadinessStore {
  get(): Readiness;
  subscribe(listener: () => void): () => void;
}

// Starts the bridge wait and keeps its outcome. The page calls this once, before React renders,
// so that a bridge that is already there counts as ready on the first render.
export function startBridgeWait(): ReadinessStore {
  let readiness: Readiness = { isReady: false, error: null };
  const listeners = new Set<() => void>();
  waitForBridge((settled) => {
    readiness = settled;
    listeners.forEach((listener) => listener());
  });
  return {
    get: () => readiness,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

const ReadinessContext = createContext<Readiness>({ isReady: false, error: null });

export function ReadinessProvider({ store, children }: { store: ReadinessStore; children: ReactNode }) {
  const readiness = useSyncExternalStore(store.subscribe, store.get);
  return <ReadinessContext.Provider value={readiness}>{children}</ReadinessContext.Provider>;
}

export function useBridgeReadiness(): Readiness {
  return useContext(ReadinessContext);
}
