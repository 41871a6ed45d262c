import type { ShellMark, TarnwickBridge } from "./types";

// The addresses at which the shells serve the page. A page opened anywhere else (the Vite dev
// server on another host, a copy of dist on disk) never talks to the backend.
const loopbackHosts = new Set(["127.0.0.1", "localhost", "[::1]"]);

export type PageAddress = Pick<Location, "protocol" | "host" | "hostname">;

// True when both marks of a shell hold: its address and the global its bridge script injects,
// and the two agree on the kind of shell.
export function shellMarksHold(address: PageAddress, mark: ShellMark | undefined): boolean {
  if (!mark) return false;
  if (address.protocol === "tarnwick:" && address.host === "app") return mark.kind === "window";
  if (address.protocol === "http:" && loopbackHosts.has(address.hostname)) {
    return mark.kind === "bridge";
  }
  return false;
}

export function insideShell(): boolean {
  return shellMarksHold(window.location, window.__TARNWICK_SHELL__);
}

// The shell's bridge when this page runs inside a shell and the bridge objects are all there.
export function currentBridge(): TarnwickBridge | undefined {
  if (!insideShell()) return undefined;
  const bridge = window.tarnwick;
  if (!bridge?.runtime || !bridge.App || !bridge.ProjectAPI) return undefined;
  return bridge;
}
