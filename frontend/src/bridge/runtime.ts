import { currentBridge } from "./shell";
import type { BoundObjectName, Unsubscribe } from "./types";

// Runs a bound operation of the backend. Without the shell's bridge the promise rejects at once;
// a failure of the operation is written to the console and passed on unchanged (the shell
// rejects with the error's text).
export async function call<T = unknown>(
  object: BoundObjectName,
  operation: string,
  ...args: unknown[]
): Promise<T> {
  const bridge = currentBridge();
  if (!bridge) {
    throw new Error(`[SafeRuntime] Cannot call ${object}.${operation}: runtime not available`);
  }
  const target = bridge[object];
  const operationFn = target[operation];
  if (typeof operationFn !== "function") {
    throw new Error(`[SafeRuntime] Cannot call ${object}.${operation}: operation not bound`);
  }
  try {
    return (await operationFn.apply(target, args)) as T;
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
