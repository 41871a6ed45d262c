// What the shell's bridge script (/tarnwick/bridge.js) puts into the page before our code runs.

export type Unsubscribe = () => void;

export type BoundObjectName = "App" | "ProjectAPI";

// Every bound operation returns a promise of its result's JSON; a failure rejects with the
// error's text.
export type BoundObject = Record<string, (...args: unknown[]) => Promise<unknown>>;

export interface TarnwickBridge {
  runtime: { EventsOn(name: string, callback: (payload: unknown) => void): Unsubscribe };
  App: BoundObject;
  ProjectAPI: BoundObject;
}

export interface ShellMark {
  kind: "window" | "bridge";
}

declare global {
  interface Window {
    tarnwick?: TarnwickBridge;
    __TARNWICK_SHELL__?: ShellMark;
  }
}
