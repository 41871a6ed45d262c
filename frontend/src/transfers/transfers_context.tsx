import { createContext, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { useBridgeReadiness } from "../bridge/readiness";
import { App } from "../bridge/operations";
import { subscribe } from "../bridge/runtime";
import { notify } from "../notifications/notify";
import { downloadEvents, type DownloadEventPayload } from "./download_list";
import { TransferStore, type TransferDeps, type TransferLists } from "./store";
import { uploadEvents, type UploadEventPayload } from "./upload_list";

const pageDeps: TransferDeps = {
  app: App,
  notify,
  now: () => Date.now(),
  random: () => Math.random(),
  later: (run, ms) => void setTimeout(run, ms),
};

const TransfersContext = createContext<TransferStore | null>(null);

// Holds the two transfer lists for the whole page and feeds them the backend's events.
export function TransfersProvider({ children }: { children: ReactNode }) {
  const [store] = useState(() => new TransferStore(pageDeps));
  const { isReady } = useBridgeReadiness();

  useEffect(() => {
    if (!isReady) return;
    const unsubscribes = [
      ...uploadEvents.map((event) =>
        subscribe<UploadEventPayload>(event, (payload) => store.handleUploadEvent(event, payload)),
      ),
      ...downloadEvents.map((event) =>
        subscribe<DownloadEventPayload>(event, (payload) => store.handleDownloadEvent(event, payload)),
      ),
    ];
    return () => unsubscribes.forEach((unsubscribe) => unsubscribe());
  }, [isReady, store]);

  return <TransfersContext.Provider value={store}>{children}</TransfersContext.Provider>;
}

export function useTransfers(): { store: TransferStore; lists: TransferLists } {
  const store = useContext(TransfersContext);
  if (!store) throw new Error("useTransfers outside TransfersProvider");
  const lists = useSyncExternalStore(store.subscribe, store.getLists);
  return { store, lists };
}
