import { currentBridge } from "./shell";
import type { BoundObjectName, Unsubscribe } from "./types";

// Runs a bound operation of the backend; the page goes through the typed callers of
// operations.ts. Without the shell's bridge, or without the object or operation on it, the promise
// rejects at once; a failure of the operation is written to the console and passed on unchanged
// (the shell rejects with the error's text).
export async function call(object: BoundObjectName, operation: string, ...args: unknown[]): Promise<unknown> {
  const bridge = currentBridge();
  if (!bridge) {
    throw new Error(`[SafeRuntime] Cannot call ${object}.${operation}: runtime not available`);
  }
  // Own members only: what a plain object inherits (toString, constructor) is no operation.
  const target = Object.hasOwn(bridge, object) ? bridge[object] : undefined;
  if (!target) {
    throw new Error(`[SafeRuntime] Cannot call ${object}.${operation}: object not bound`);
  }
  const operationFn = Object.hasOwn(target, operation) ? target[operation] : undefined;
  if (typeof operationFn !== "function") {
    throw new Error(`[SafeRuntime] Cannot call ${object}.${operation}: operation not bound`);
  }
  try {
    return await operationFn.apply(target, args);
  } catch (reason) {
    console.error(`[SafeRuntime] ${object}.${operation} failed:`, reason);
    throw reason;
  }
}

// Follows every occurrence of a backend event. Without the bridge nothing is followed and the
// returned unsubscribe does nothing.
export function subscribe<P = unknown>(event: string, callback: (payload: P) => void): Unsubscribe {
  const bridge = currentBridge();
  if (!bridge) {
    console.warn(`[SafeRuntime] Cannot subscribe to ${event}: runtime not available`);
    return () => {};
  }
  return bridge.runtime.EventsOn(event, callback as (payload: unknown) => void);
}

// The text of a failure: the shell rejects with a plain string, our own code with an Error.
export function failureMessage(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return "";
}
