import { describe, expect, it } from "vitest";
import { lastPathPart } from "./path";

describe("lastPathPart", () => {
  it.each([
    ["/home/ann/My Photos (2024)", "My Photos (2024)"],
    ["C:\\Users\\ann\\shoot", "shoot"],
    ["/home/ann/shoot/", "shoot"],
    ["photos/2024/", "2024"], // a folder's selection key
    ["report.pdf", "report.pdf"],
    ["3 items", "3 items"], // a ZIP's label for several paths
    ["/", "/"],
    ["", ""],
  ])("%j → %j", (path, part) => {
    expect(lastPathPart(path)).toBe(part);
  });
});
