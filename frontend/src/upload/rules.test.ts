import { describe, expect, it } from "vitest";
import type { ProjectFolder, QuotaInfo } from "../bridge/records";
import { clashingFolder } from "./clash";
import { folderDestination, noDestination, topDestination, subfolderPath } from "./destination";
import { labelOf } from "./label";
import { formatRequiredSize, insufficientQuotaText, parseSize, quotaDecision, quotaWarningText } from "./quota_rules";
import { renamesOf } from "./sources";

const GiB = 1024 ** 3;

function folder(path: string): ProjectFolder {
  const name = path.split(".").at(-1)!;
  return {
    id: `id-${path}`,
    project_id: "p1",
    name,
    path,
    depth: path.split(".").length - 1,
    size_bytes: 0,
    object_count: 0,
    created_at: "",
    updated_at: "",
  };
}

describe("label shown for a chosen folder", () => {
  it.each([
    ["My Photos (2024)", "My_Photos_2024"],
    ["Hello World!", "Hello_World"],
    ["__a__b__", "a_b"],
    ["a - b", "a_b"],
    ["héllo", "h_llo"], // one underscore per character, not per byte
    ["😀x", "x"],
    ["Report.final", "Report_final"],
    [".config", "config"],
    ["日本", "unnamed"],
    ["!!!", "unnamed"],
    ["", "unnamed"],
    ["shoot_2024", "shoot_2024"],
  ])("%j → %j", (name, label) => {
    expect(labelOf(name)).toBe(label);
  });

  it("asks about a folder only when its label differs from its name", () => {
    expect(renamesOf(["/data/My Photos (2024)"])).toEqual([{ name: "My Photos (2024)", label: "My_Photos_2024" }]);
    expect(renamesOf(["/data/shoot_2024", "C:\\data\\raw"])).toEqual([]);
  });
});

describe("quota sizes", () => {
  it.each([
    ["1.5 GB", 1_610_612_736],
    ["1.5GB", 1_610_612_736],
    ["1.5 gib", 1_610_612_736],
    ["10 B", 10],
    ["10", 10],
    ["2 KiB", 2048],
    ["0.5 KB", 512],
    ["1.1 B", 1], // rounded down
    ["3 MB", 3 * 1024 ** 2],
    ["2 TiB", 2 * 1024 ** 4],
    ["1 tb", 1024 ** 4],
    ["", 0],
    ["unlimited", 0],
    ["1.5 XB", 0],
    ["-1 GB", 0],
    ["1,5 GB", 0],
  ])("%j reads as %d bytes", (text, bytes) => {
    expect(parseSize(text)).toBe(bytes);
  });

  it.each([
    [0, "0 B"],
    [1, "1.00 B"],
    [1023, "1023.00 B"],
    [1024, "1.00 KB"],
    [1536, "1.50 KB"],
    [1_610_612_737, "1.50 GB"],
    [5 * 1024 ** 4, "5.00 TB"],
    [2048 * 1024 ** 4, "2048.00 TB"],
  ])("%d bytes are written %j", (bytes, text) => {
    expect(formatRequiredSize(bytes)).toBe(text);
  });
});

describe("quota decision", () => {
  const quota = (purchased: string, used: string, remaining: string): QuotaInfo => ({
    purchased,
    used,
    remaining,
    percentage_used: 0,
    can_upload: true,
  });
  const halfFull = quota("3 GB", "1.5 GB", "1.5 GB");

  it.each([
    ["exactly the remaining 1.5 GB", halfFull, 1_610_612_736, true, 100],
    ["one byte more than the remaining 1.5 GB", halfFull, 1_610_612_737, false, 100],
    ["nothing to upload", halfFull, 0, true, 50],
    ["nothing purchased", quota("0 B", "0 B", "1 GB"), 1024, true, 100],
    ["an unreadable remaining size", quota("3 GB", "0 B", "plenty"), 1, false, 0],
  ])("%s", (_case, info, size, allowed, percentAfter) => {
    const decision = quotaDecision(info, size);
    expect(decision.allowed).toBe(allowed);
    expect(decision.percentAfter).toBeCloseTo(percentAfter, 6);
    expect(decision.available).toBe(info.remaining);
  });

  it("refuses without a quota and names what is missing", () => {
    const decision = quotaDecision(undefined, 1536);
    expect(decision).toEqual({ allowed: false, required: "1.50 KB", available: "0 B", percentAfter: 100 });
    expect(insufficientQuotaText(decision)).toBe(
      "Insufficient storage quota. You need 1.50 KB but only have 0 B available.",
    );
    expect(insufficientQuotaText(quotaDecision(halfFull, 1_610_612_737))).toBe(
      "Insufficient storage quota. You need 1.50 GB but only have 1.5 GB available.",
    );
  });

  it.each([
    ["89.9 %", 0.899 * GiB, null],
    ["90 %", 0.9 * GiB, "This upload will use 90.0% of your storage quota."],
    ["95.25 %", 0.9525 * GiB, "This upload will use 95.3% of your storage quota."],
  ])("warns from 90 %% on: %s", (_case, size, warning) => {
    expect(quotaWarningText(quotaDecision(quota("1 GB", "0 B", "1 GB"), size))).toBe(warning);
  });
});

describe("name clash at the destination", () => {
  const existing = [folder("Clients.ACME.My_Photos_2024"), folder("Clients.ACME.config"), folder("Clients.ACME.report_pdf")];

  it.each([
    ["a folder whose label matches", ["/home/ann/My Photos (2024)"], 0, "My_Photos_2024"],
    ["a hidden folder", ["/home/ann/.config"], 1, "config"],
    ["a single file, even with a matching label", ["/home/ann/report.pdf"], 1, null],
    ["a dotted name with several files counts as a folder", ["/home/ann/report.pdf"], 2, "report_pdf"],
    ["a folder with no match", ["/home/ann/shoot"], 3, null],
    ["only the first source is looked at", ["/home/ann/shoot", "/home/ann/.config"], 3, null],
    ["no source", [], 0, null],
  ])("%s", (_case, sources, totalFiles, clash) => {
    expect(clashingFolder(sources, totalFiles, existing)?.name ?? null).toBe(clash);
  });
});

describe("destination", () => {
  const acme = folder("Clients.ACME");

  it.each([
    ["the project's top", topDestination([acme]), "Root", ""],
    ["the top of a project without folders", topDestination([]), "Root (no folders exist)", ""],
    ["a folder two levels down", folderDestination(acme, []), "Clients / ACME", "Clients/ACME"],
    ["a top-level folder", folderDestination(folder("Clients"), []), "Clients", "Clients"],
    ["nothing chosen", noDestination, "", ""],
  ])("%s", (_case, destination, shown, subfolder) => {
    expect(destination.destinationPath).toBe(shown);
    expect(subfolderPath(destination)).toBe(subfolder);
  });

  it("names a top folder and its own sub-folders as the clash candidates", () => {
    expect(topDestination([acme]).destinationFolders).toEqual([acme]);
    const inside = [folder("Clients.ACME.raw")];
    expect(folderDestination(acme, inside)).toMatchObject({ destinationFolder: acme, destinationFolders: inside });
  });
});
