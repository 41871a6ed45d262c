import { describe, expect, it } from "vitest";
import type { QuotaInfo } from "../bridge/records";
import { availableTone, barWidth, displayDate, nothingPurchased, percentText, personalMark, statusTone, usageTone } from "./rules";

const quota = (fields: Partial<QuotaInfo>): QuotaInfo => ({
  purchased: "10 GB",
  used: "1 GB",
  remaining: "9 GB",
  percentage_used: 10,
  can_upload: true,
  ...fields,
});

describe("dashboard display rules", () => {
  it.each([
    ["an active project's pill", statusTone("active"), "green"],
    ["a completed project's pill", statusTone("completed"), "blue"],
    ["another status's pill", statusTone("archived"), "grey"],
    ["a status in other letters", statusTone("Active"), "grey"],
    ["a project without status", statusTone(undefined), "grey"],

    ["the mark when uploading is refused", personalMark(quota({ can_upload: false, percentage_used: 10 })), "warning"],
    ["the mark just below 90 %", personalMark(quota({ percentage_used: 89.9 })), "check"],
    ["the mark at 90 %", personalMark(quota({ percentage_used: 90 })), "warning"],

    ["Available: when uploading is allowed", availableTone(quota({ percentage_used: 95 })), "green"],
    ["Available: when uploading is refused", availableTone(quota({ can_upload: false })), "red"],

    ["an organization line below 90 %", usageTone(quota({ percentage_used: 89.9 })), "green"],
    ["an organization line at 90 %", usageTone(quota({ percentage_used: 90 })), "yellow"],
    ["an organization line when refused below 90 %", usageTone(quota({ can_upload: false, percentage_used: 40 })), "red"],
    ["an organization line when refused and full", usageTone(quota({ can_upload: false, percentage_used: 100 })), "red"],

    ['"0 B" purchased', nothingPurchased(quota({ purchased: "0 B" })), true],
    ['"0.0 B" purchased', nothingPurchased(quota({ purchased: "0.0 B" })), true],
    ['"0.5 KB" purchased', nothingPurchased(quota({ purchased: "0.5 KB" })), false],

    ["a bar over its quota", barWidth(137.5), 100],
    ["a bar at its quota", barWidth(100), 100],
    ["a bar part way", barWidth(42.5), 42.5],

    ["a whole percentage", percentText(15), "15.0%"],
    ["a percentage with more decimals", percentText(33.36), "33.4%"],

    ["a start date with its time", displayDate("2025-01-31T00:00:00Z"), "2025-01-31"],
    ["a bare date", displayDate("2025-01-31"), "2025-01-31"],
    ["a date left out", displayDate(undefined), "—"],
    ["the zero time", displayDate("0001-01-01T00:00:00Z"), "—"],
  ])("%s", (_case, actual, expected) => expect(actual).toBe(expected));
});
