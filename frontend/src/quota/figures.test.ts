import { describe, expect, it } from "vitest";
import type { QuotaInfo } from "../bridge/records";
import { nothingPurchased, percentText } from "./figures";

const quota = (purchased: string): QuotaInfo => ({
  purchased,
  used: "0 B",
  remaining: purchased,
  percentage_used: 0,
  can_upload: true,
});

describe("quota figures", () => {
  it.each<[string, unknown, unknown]>([
    ['"0 B" purchased', nothingPurchased(quota("0 B")), true],
    ['"0.0 B" purchased', nothingPurchased(quota("0.0 B")), true],
    ['"0.5 KB" purchased', nothingPurchased(quota("0.5 KB")), false],

    ["a whole percentage", percentText(15), "15.0%"],
    ["a percentage with more decimals", percentText(33.36), "33.4%"],
  ])("%s", (_case, actual, expected) => expect(actual).toBe(expected));
});
