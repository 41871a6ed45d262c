import { currentBridge, insideShell } from "./shell";

export interface Readiness {
  isReady: boolean;
  error: string | null;
}

export const runtimeFailedText = "Failed to initialize runtime";
export const unexpectedFailureText = "Error initializing application";

export const lookIntervalMs = 50;
export const maxLooks = 200;

// Looks for the shell's bridge objects: once at once, then every 50 ms, at most 200 times in
// all. Reports exactly once; outside a shell it reports the failure without waiting. Returns a
// function that stops the looking.
export function waitForBridge(report: (readiness: Readiness) => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let looks = 0;

  const look = () => {
    try {
      if (currentBridge()) {
        report({ isReady: true, error: null });
      } else if (++looks >= maxLooks) {
        report({ isReady: false, error: runtimeFailedText });
      } else {
        timer = setTimeout(look, lookIntervalMs);
      }
    } catch {
      report({ isReady: false, error: unexpectedFailureText });
    }
  };

  let inside: boolean;
  try {
    inside = insideShell();
  } catch {
    report({ isReady: false, error: unexpectedFailureText });
    return () => {};
  }
  if (!inside) {
    report({ isReady: false, error: runtimeFailedText });
    return () => {};
  }
  look();
  return () => clearTimeout(timer);
}
