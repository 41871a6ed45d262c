import { describe, expect, it } from "vitest";
import { loginButton } from "./login_button";

describe("loginButton", () => {
  it.each([
    // statusLoading, started, isReady, signingIn → label, disabled
    [true, true, true, false, "Loading...", true],
    [true, false, false, false, "Loading...", true],
    [false, true, true, false, "Check your browser", true],
    [false, true, false, false, "Check your browser", true],
    [false, false, true, false, "Log in with Device Flow", false],
    [false, false, true, true, "Log in with Device Flow", true],
    [false, false, false, false, "Initializing...", true],
  ])("loading=%s started=%s ready=%s signingIn=%s → %s", (statusLoading, started, isReady, signingIn, label, disabled) => {
    expect(loginButton({ statusLoading, started, isReady, signingIn })).toEqual({ label, disabled });
  });
});
