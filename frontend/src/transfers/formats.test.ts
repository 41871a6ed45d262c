import { describe, expect, it } from "vitest";
import { formatBytes, formatSpeed, formatTimeLeft } from "./formats";

describe("formatSpeed", () => {
  it.each([
    [undefined, ""],
    [0, ""],
    [-5, ""],
    [Number.NaN, ""],
    [Number.POSITIVE_INFINITY, ""],
    [512, "512 B/s"],
    [1023, "1023 B/s"],
    [1024, "1.0 KB/s"],
    [1536, "1.5 KB/s"],
    [1_048_576, "1.0 MB/s"],
    [5 * 1_048_576 + 524_288, "5.5 MB/s"],
    [1_073_741_824, "1.0 GB/s"],
  ])("%s → %j", (speed, text) => {
    expect(formatSpeed(speed)).toBe(text);
  });
});

describe("formatTimeLeft", () => {
  it.each([
    [undefined, ""],
    [0.9, ""],
    [Number.POSITIVE_INFINITY, ""],
    [1, "1s"],
    [59.4, "59s"],
    [60, "1m"],
    [150, "3m"],
    [3599, "60m"],
    [3600, "1h"],
    [86_399, "24h"],
    [86_400, "1d"],
    [200_000, "2d"],
  ])("%s → %j", (seconds, text) => {
    expect(formatTimeLeft(seconds)).toBe(text);
  });
});

describe("formatBytes", () => {
  it.each([
    [undefined, "0 B"],
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1_048_575, "1024.0 KB"],
    [1_048_576, "1.0 MB"],
    [2.5 * 1_073_741_824, "2.5 GB"],
  ])("%s → %j", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});
