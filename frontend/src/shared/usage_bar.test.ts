import { describe, expect, it } from "vitest";
import { barWidth } from "./usage_bar";

describe("usage bar width", () => {
  it.each([
    ["over its quota", 137.5, 100],
    ["at its quota", 100, 100],
    ["part way", 42.5, 42.5],
  ])("a bar %s", (_case, percentage, width) => expect(barWidth(percentage)).toBe(width));
});
