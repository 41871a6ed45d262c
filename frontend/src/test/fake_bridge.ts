import type { OperationName } from "../bridge/operations";
import type { BoundObject, BoundObjectName } from "../bridge/types";

type Handler = (...args: unknown[]) => unknown;

// "App.IsLoggedIn": only the program's operations, so that a misspelt one does not compile.
type OperationPath = { [O in BoundObjectName]: `${O}.${OperationName<O>}` }[BoundObjectName];

export interface FakeBridge {
  calls: { object: BoundObjectName; operation: string; args: unknown[] }[];
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
}

// Installs what the shell's bridge script would: the mark of an HTTP bridge (the test page's
// address is http://localhost:3000) and window.tarnwick with exactly the given operations. A
// handler's return value resolves the call; a thrown value rejects it, as the shell rejects with
// the error's text.
export function installBridge(
  handlers: Partial<Record<OperationPath, Handler>> = {},
  { mark = true }: { mark?: boolean } = {},
): FakeBridge {
  const calls: FakeBridge["calls"] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const objects: Record<BoundObjectName, BoundObject> = { App: {}, ProjectAPI: {} };
  for (const [name, handler] of Object.entries(handlers)) {
    const [object, operation] = name.split(".") as [BoundObjectName, string];
    objects[object][operation] = async (...args: unknown[]) => {
      calls.push({ object, operation, args });
      return handler!(...args);
    };
  }
  window.tarnwick = {
    runtime: {
      EventsOn(event, callback) {
        const set = listeners.get(event) ?? new Set();
        listeners.set(event, set);
        set.add(callback);
        return () => set.delete(callback);
      },
    },
    ...objects,
  };
  if (mark) window.__TARNWICK_SHELL__ = { kind: "bridge" };
  return {
    calls,
    emit: (event, payload) => listeners.get(event)?.forEach((callback) => callback(payload)),
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
}
