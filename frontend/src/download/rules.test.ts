import { describe, expect, it } from "vitest";
import { batchFolderName, timeStamp } from "./batch_folder";
import { estimateSize, spaceNeeded, withFiles, withFolders } from "./estimate";
import { planDirect, planZip } from "./plan";
import { addKey, toggleKey } from "./selection";

describe("selection", () => {
  it.each([
    { name: "a file at the top", before: [], key: "a.txt", after: ["a.txt"] },
    { name: "a folder takes the place of what was chosen inside it, at any depth", before: ["x.txt", "a/b/c.txt", "a/d/", "ab/"], key: "a/", after: ["x.txt", "ab/", "a/"] },
    { name: "nothing under a selected folder, however deep", before: ["a/"], key: "a/b/c/d.txt", after: ["a/"] },
    { name: "a selected file's name is no folder above", before: ["a"], key: "a/b.txt", after: ["a", "a/b.txt"] },
    { name: "siblings with a common start stay apart", before: ["photos/"], key: "photos2/", after: ["photos/", "photos2/"] },
    { name: "a file does not swallow keys that begin with its name", before: ["a.txt.bak"], key: "a.txt", after: ["a.txt.bak", "a.txt"] },
  ])("adding: $name", ({ before, key, after }) => {
    expect(addKey(before, key)).toEqual(after);
  });

  it("toggling removes a selected key and adds an unselected one", () => {
    expect(toggleKey(["a/", "b.txt"], "a/")).toEqual(["b.txt"]);
    expect(toggleKey(["b.txt"], "a/")).toEqual(["b.txt", "a/"]);
    expect(toggleKey(["a/"], "a/b.txt")).toEqual(["a/"]);
  });
});

describe("estimate", () => {
  // Folders seen at the top and inside "docs", files loaded in "docs" and "docs/old".
  let sizes = withFolders({}, "", [{ name: "docs", size_bytes: 0 }, { name: "video", size_bytes: 5000 }]);
  sizes = withFolders(sizes, "docs", [{ name: "old" }]);
  sizes = withFiles(sizes, "docs", [{ key: "a.txt", size: 100 }, { key: "b.txt", size: 20 }]);
  sizes = withFiles(sizes, "docs/old", [{ key: "c.txt", size: 3 }]);

  it.each([
    { selection: [], estimate: 0 },
    { selection: ["video/"], estimate: 5000 }, // the folder's own size
    { selection: ["docs/"], estimate: 123 }, // size 0: the files seen inside it, at any depth
    { selection: ["docs/old/"], estimate: 3 },
    { selection: ["docs/a.txt", "video/"], estimate: 5100 },
    { selection: ["unseen.txt", "unseen/"], estimate: 0 },
  ])("$selection → $estimate", ({ selection, estimate }) => {
    expect(estimateSize(selection, sizes)).toBe(estimate);
  });
});

describe("space needed", () => {
  // zlib's own bound on what Deflate makes of data it cannot shrink (deflateBound).
  const deflateBound = (n: number) => n + Math.floor(n / 4096) + Math.floor(n / 16384) + Math.floor(n / 2 ** 25) + 13;
  const MiB = 1024 ** 2;

  it.each([0, 1, 5000, MiB, 700 * MiB, 10 * 1024 ** 3])("%d bytes", (size) => {
    expect(spaceNeeded("direct", size)).toBe(size);
    // A ZIP: its items gathered beside the archive, and the archive itself, at the same time,
    // with room for a few thousand entries' headers; never much more than the two.
    const zip = spaceNeeded("zip", size);
    expect(Number.isInteger(zip)).toBe(true);
    expect(zip).toBeGreaterThanOrEqual(size + deflateBound(size) + 2000 * 300);
    expect(zip).toBeLessThanOrEqual(2.01 * size + 2 * MiB);
  });
});

describe("batch folder", () => {
  const now = new Date(Date.UTC(2025, 0, 31, 14, 5, 9, 999));
  it("names the folder after the project and the UTC time", () => {
    expect(timeStamp(now)).toBe("2025-01-31T14-05-09");
    expect(batchFolderName("My Project!", now)).toBe("My_Project__2025-01-31T14-05-09");
    expect(batchFolderName("Été/2025", now)).toBe("_t__2025_2025-01-31T14-05-09");
  });
});

describe("download plans", () => {
  const project = { id: "p1", name: "My Project!" };
  const now = new Date(Date.UTC(2025, 0, 31, 14, 5, 9));
  const sizes = withFiles(withFolders({}, "a", [{ name: "b", size_bytes: 700 }]), "a/b", [{ key: "c.txt", size: 5 }]);

  it("one item goes straight into the downloads folder, under its last part", () => {
    expect(planDirect(["a/b/c.txt"], sizes, project, "/home/ann/Downloads", now)).toEqual([
      {
        item: { sourcePath: "a/b/c.txt", destinationPath: "/home/ann/Downloads/c.txt", projectId: "p1", projectName: "My Project!", type: "direct", totalSize: 5 },
        operation: "StartDownload",
        args: ["p1", "a/b/c.txt", "/home/ann/Downloads/c.txt"],
      },
    ]);
  });

  it("several items, chosen at different levels, go into one batch folder with their own paths", () => {
    const batch = "/home/ann/Downloads/My_Project__2025-01-31T14-05-09";
    const planned = planDirect(["top.txt", "a/b/"], sizes, project, "/home/ann/Downloads", now);
    expect(planned.map(({ operation, args }) => [operation, ...args])).toEqual([
      ["StartDownload", "p1", "top.txt", `${batch}/top.txt`],
      ["StartFolderDownload", "p1", "a/b/", `${batch}/b`, 700],
    ]);
    expect(planned.map(({ item }) => item.totalSize)).toEqual([0, 700]);
  });

  it("a ZIP takes the selected paths as they are, folders keeping their slash", () => {
    expect(planZip(["a/b/", "top.txt"], project, 705)).toEqual({
      item: { sourcePath: "2 items", destinationPath: "My Project!_download.zip", projectId: "p1", projectName: "My Project!", type: "zip", totalSize: 705 },
      operation: "CreateDownloadZip",
      args: ["p1", ["a/b/", "top.txt"]],
    });
    expect(planZip(["a/b/"], project, 0).item.sourcePath).toBe("a/b/");
  });
});
