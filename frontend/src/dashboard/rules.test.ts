import { describe, expect, it } from "vitest";
import type { QuotaInfo } from "../bridge/records";
import { availableTone, displayDate, personalMark, projectStatusTone, usageTone } from "./rules";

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
    ["an active project's pill", projectStatusTone("active"), "green"],
    ["a completed project's pill", projectStatusTone("completed"), "blue"],
    ["another status's pill", projectStatusTone("archived"), "grey"],
    ["a status in other letters", projectStatusTone("Active"), "grey"],
    ["a project without status", projectStatusTone(undefined), "grey"],

    ["the mark when uploading is refused", personalMark(quota({ can_upload: false, percentage_used: 10 })), "warning"],
    ["the mark just below 90 %", personalMark(quota({ percentage_used: 89.9 })), "check"],
    ["the mark at 90 %", personalMark(quota({ percentage_used: 90 })), "warning"],

    ["Available: when uploading is allowed", availableTone(quota({ percentage_used: 95 })), "green"],
    ["Available: when uploading is refused", availableTone(quota({ can_upload: false })), "red"],

    ["an organization line below 90 %", usageTone(quota({ percentage_used: 89.9 })), "green"],
    ["an organization line at 90 %", usageTone(quota({ percentage_used: 90 })), "yellow"],
    ["an organization line when refused below 90 %", usageTone(quota({ can_upload: false, percentage_used: 40 })), "red"],
    ["an organization line when refused and full", usageTone(quota({ can_upload: false, percentage_used: 100 })), "red"],

    ["a start date with its time", displayDate("2025-01-31T00:00:00Z"), "2025-01-31"],
    ["a bare date", displayDate("2025-01-31"), "2025-01-31"],
    ["a date left out", displayDate(undefined), "—"],
    ["the zero time", displayDate("0001-01-01T00:00:00Z"), "—"],
  ])("%s", (_case, actual, expected) => expect(actual).toBe(expected));
});
