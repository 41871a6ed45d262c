import { describe, expect, it } from "vitest";
import type { QuotaInfo } from "../bridge/records";
import { nothingPurchased } from "../quota/figures";
import { planPriceText, planSizeText } from "./formats";
import { filledQuota, quotaTone } from "./quota_rules";

describe("plan size", () => {
  it.each([
    [5_497_558_138_880, "5 TB"],
    [536_870_912_000, "500 GB"],
    [2 ** 40, "1 TB"], // exactly one terabyte is counted in terabytes
    [2 ** 40 - 2 ** 30, "1023 GB"],
    [1.5 * 2 ** 40, "2 TB"], // no decimals: rounded, not cut
    [10 * 2 ** 40, "10 TB"],
    [100 * 2 ** 30, "100 GB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(planSizeText(bytes)).toBe(text);
  });
});

describe("plan price", () => {
  it.each([
    [4900, "€49"],
    [19900, "€199"],
    [999, "€10"],
    [0, "€0"],
  ])("%d cents read %s", (cents, text) => {
    expect(planPriceText(cents)).toBe(text);
  });
});

describe("quota", () => {
  const quota = (percentage_used: number, can_upload = true): QuotaInfo => ({
    purchased: "1 TB",
    used: "x",
    remaining: "y",
    percentage_used,
    can_upload,
  });

  it.each([
    [quota(0), "green"],
    [quota(74.9), "green"],
    [quota(75), "yellow"],
    [quota(89.9), "yellow"],
    [quota(90), "red"],
    [quota(130), "red"],
    [quota(10, false), "red"],
  ])("upload status of %o is %s", (info, tone) => {
    expect(quotaTone(info)).toBe(tone);
  });

  it.each([
    ["0 B", true],
    ["0.0 B", true],
    [undefined, true],
    ["", true],
    ["500 GB", false],
    ["0.5 KB", false],
  ])("purchased %o counts as nothing bought: %s", (purchased, empty) => {
    expect(nothingPurchased(filledQuota({ purchased }))).toBe(empty);
  });

  it("reads a missing quota as nothing bought and nothing allowed", () => {
    expect(filledQuota(undefined)).toEqual({
      purchased: "0 B",
      used: "0 B",
      remaining: "0 B",
      percentage_used: 0,
      can_upload: false,
    });
  });
});
