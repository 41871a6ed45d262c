import { describe, expect, it } from "vitest";
import { bucketInfoLines, defaultProjectDates } from "./new_project";

describe("defaultProjectDates", () => {
  it.each([
    ["2025-03-14T10:00:00Z", "2025-03-14", "2025-06-14"],
    // Late in the UTC day: the UTC date counts, whatever the local zone says.
    ["2025-03-14T23:59:59Z", "2025-03-14", "2025-06-14"],
    ["2025-10-31T00:00:00Z", "2025-10-31", "2026-01-31"], // across the year
    ["2025-11-30T12:00:00Z", "2025-11-30", "2026-03-02"], // no 30 February: rolls over
  ])("%s → %s … %s", (now, startDate, endDate) => {
    expect(defaultProjectDates(new Date(now))).toEqual({ startDate, endDate });
  });
});

describe("bucketInfoLines", () => {
  it("names the user, the organizations by the second element of each pair and the projects per region", () => {
    expect(
      bucketInfoLines({
        user: { id: "u1", name: "Ann Lee", organizations: [["o1", "Acme"], ["o2", "Beta Lab"]] },
        existing_projects_by_region: [
          {
            region: "us-east-1",
            projects: [
              { id: "p1", name: "A", bucket: "b", organization: "" },
              { id: "p2", name: "B", bucket: "b", organization: "o1" },
            ],
          },
          { region: "eu-west-1", projects: [] },
        ],
      }),
    ).toEqual({ userName: "Ann Lee", organizations: "Acme, Beta Lab", regions: ["us-east-1: 2 project(s)", "eu-west-1: 0 project(s)"] });
  });

  it("leaves out the organizations line for a user without any", () => {
    const lines = bucketInfoLines({ user: { id: "u1", name: "Ann", organizations: [] }, existing_projects_by_region: [] });
    expect(lines).toEqual({ userName: "Ann", organizations: null, regions: [] });
  });
});
