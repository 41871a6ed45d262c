import { describe, expect, it } from "vitest";
import { guardDecision } from "./guard";

describe("guardDecision", () => {
  it.each([
    [{ isFetching: true, data: undefined }, "loading"], // first fetch
    [{ isFetching: false, data: undefined }, "login"], // bridge not ready, or the fetch failed
    [{ isFetching: false, data: false }, "login"], // signed out
    [{ isFetching: false, data: true }, "show"],
    [{ isFetching: true, data: true }, "show"], // refetch on focus keeps the screen
    [{ isFetching: true, data: false }, "loading"], // refetch after an auth event
  ] as const)("%o → %s", (status, decision) => {
    expect(guardDecision(status)).toBe(decision);
  });
});
