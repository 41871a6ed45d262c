import { beforeEach, describe, expect, it } from "vitest";
import type { Notice } from "../notifications/notify";
import { TransferStore, type TransferDeps } from "./store";

type Operation = keyof TransferDeps["app"];

// A store whose bound calls, notices and timers the test sees and drives.
function setup(answers: Partial<Record<Operation, (...args: unknown[]) => unknown>> = {}) {
  const calls: { operation: string; args: unknown[] }[] = [];
  const notices: Notice[] = [];
  const pending: (() => void)[] = [];
  let clock = 1_700_000_000_000;
  const bound = (operation: Operation) => async (...args: unknown[]) => {
    calls.push({ operation, args });
    await answers[operation]?.(...args);
  };
  const store = new TransferStore({
    app: {
      StartUpload: bound("StartUpload"),
      CancelUploadSession: bound("CancelUploadSession"),
      CancelDownloadSession: bound("CancelDownloadSession"),
    },
    notify: (notice) => notices.push(notice),
    now: () => ++clock,
    random: () => 0.5,
    later: (run) => pending.push(run),
  });
  const runLater = async () => {
    pending.splice(0).forEach((run) => run());
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  const uploads = () => store.getLists().uploads;
  const downloads = () => store.getLists().downloads;
  return { store, calls, notices, runLater, uploads, downloads };
}

const folder = { sourcePath: "/home/ann/shoot", projectId: "p1", projectName: "Photos", totalFiles: 3, actualTotalSize: 3000 };
const file = { sourcePath: "/home/ann/notes.txt", projectId: "p1", projectName: "Photos", totalFiles: 1 };

describe("adding uploads", () => {
  let t: ReturnType<typeof setup>;
  beforeEach(() => {
    t = setup();
  });

  it("makes a pending item, announces the first one and starts it 200 ms later", async () => {
    const id = t.store.addUpload(folder, "trips/2024");
    expect(id).toMatch(/^upload_\d+_[0-9a-z]{9}$/);
    expect(t.uploads()).toEqual([
      expect.objectContaining({ id, status: "pending", estimatedSize: 3000, actualTotalSize: 3000 }),
    ]);
    expect(t.notices).toEqual([
      { kind: "neutral", title: "Starting upload to Photos", description: "Uploading 3 files from shoot", durationMs: 2000 },
    ]);
    expect(t.calls).toEqual([]);
    await t.runLater();
    expect(t.calls).toEqual([{ operation: "StartUpload", args: ["/home/ann/shoot", "p1", "trips/2024"] }]);
  });

  it("estimates an unknown size and announces nothing while the list has items", () => {
    t.store.addUpload(folder, "");
    t.store.addUpload({ ...file, actualTotalSize: undefined }, "");
    const estimate = t.uploads()[1].estimatedSize;
    expect(estimate).toBeGreaterThanOrEqual(1_000_000);
    expect(estimate).toBeLessThanOrEqual(11_000_000);
    expect(t.notices).toHaveLength(1);
  });

  it("names the single file when there is one", () => {
    t.store.addUpload(file, "");
    expect(t.notices[0].description).toBe("Uploading notes.txt");
  });

  it("marks the item failed when the backend refuses to start", async () => {
    t = setup({
      StartUpload: () => {
        throw "not logged in";
      },
    });
    const id = t.store.addUpload(folder, "");
    await t.runLater();
    expect(t.uploads()[0]).toMatchObject({ id, status: "error", error: "Failed to start: not logged in" });
    expect(t.uploads()[0].endTime).toBeDefined();
    expect(t.notices.at(-1)).toEqual({ kind: "error", title: "Could not start upload for shoot" });
  });

  it("does not start an item removed before its start", async () => {
    const id = t.store.addUpload(folder, "");
    t.store.remove("uploads", id);
    await t.runLater();
    expect(t.calls).toEqual([]);
  });
});

describe("upload events", () => {
  it("follow one upload from start to completion", () => {
    const t = setup();
    t.store.addUpload(folder, "");
    t.store.handleUploadEvent("upload:started", { projectId: "p1", uploadSessionId: "s1", totalBytes: 3000 });
    expect(t.uploads()[0]).toMatchObject({ status: "uploading", uploadSessionId: "s1", actualTotalSize: undefined, estimatedSize: 3000 });
    // The second "upload:started" reaches the same item through its session and gives the size.
    t.store.handleUploadEvent("upload:started", { projectId: "p1", uploadSessionId: "s1", totalFiles: 3, totalSize: 2990 });
    expect(t.uploads()[0]).toMatchObject({ status: "uploading", actualTotalSize: 2990 });

    t.store.handleUploadEvent("upload:progress", {
      projectId: "p1", uploadSessionId: "s1", filename: "a.jpg", bytesTransferred: 1000, speed: 2048, etaSeconds: 7,
    });
    expect(t.uploads()[0]).toMatchObject({ bytesTransferred: 1000, uploadSpeed: 2048, etaSeconds: 7, currentFilename: "a.jpg" });
    t.store.handleUploadEvent("upload:progress", {
      projectId: "p1", uploadSessionId: "s1", filename: "verification", bytesTransferred: 2900, speed: 2048, etaSeconds: 3,
    });
    expect(t.uploads()[0]).toMatchObject({ etaSeconds: 0, currentFilename: "verification" });

    t.store.handleUploadEvent("upload:s3complete", { projectId: "p1", uploadSessionId: "s1", totalBytes: 0 });
    // Without "totalBytes", the size the backend counted.
    expect(t.uploads()[0]).toMatchObject({ bytesTransferred: 2990, currentFilename: "verification" });

    t.store.handleUploadEvent("upload:complete", { projectId: "p1", uploadSessionId: "s1" });
    expect(t.uploads()[0]).toMatchObject({ status: "completed" });
    expect(t.notices.at(-1)).toEqual({
      kind: "success", title: "All uploads completed!", description: "3 files uploaded successfully", durationMs: 3000,
    });
  });

  it("go to the item of their session, a new session to the first waiting item of its project", () => {
    const t = setup();
    t.store.addUpload(folder, "");
    t.store.addUpload({ ...file, projectId: "p2", projectName: "Other" }, "");
    t.store.addUpload(file, "");
    t.store.handleUploadEvent("upload:started", { projectId: "p1", uploadSessionId: "s1" });
    t.store.handleUploadEvent("upload:started", { projectId: "p1", uploadSessionId: "s3" });
    expect(t.uploads().map((u) => u.uploadSessionId)).toEqual(["s1", undefined, "s3"]);

    t.store.handleUploadEvent("upload:progress", { projectId: "p1", uploadSessionId: "s3", bytesTransferred: 5 });
    expect(t.uploads().map((u) => u.bytesTransferred)).toEqual([undefined, undefined, 5]);

    t.store.handleUploadEvent("upload:complete", { projectId: "p1", uploadSessionId: "s3" });
    expect(t.uploads().map((u) => u.status)).toEqual(["uploading", "pending", "completed"]);
    // Other uploads are still active: no "all completed" yet.
    expect(t.notices.some((n) => n.title === "All uploads completed!")).toBe(false);
  });

  it("ignore events that match no item", () => {
    const t = setup();
    t.store.addUpload(folder, "");
    const before = t.store.getLists();
    t.store.handleUploadEvent("upload:progress", { projectId: "elsewhere", bytesTransferred: 1 });
    t.store.handleUploadEvent("upload:s3complete", { projectId: "p1", uploadSessionId: "s1" }); // not uploading yet
    expect(t.store.getLists()).toBe(before);
  });

  it("announce a failure only while at most 2 uploads are active", () => {
    const t = setup();
    for (let i = 0; i < 3; i++) t.store.addUpload({ ...folder, sourcePath: `/data/set${i}` }, "");
    t.store.handleUploadEvent("upload:error", { projectId: "p1", uploadSessionId: "a", error: "disk read failed" });
    expect(t.uploads()[0]).toMatchObject({ status: "error", error: "disk read failed" });
    expect(t.notices.filter((n) => n.kind === "error")).toEqual([]);

    t.store.handleUploadEvent("upload:error", { projectId: "p1", uploadSessionId: "b" });
    expect(t.notices.at(-1)).toEqual({
      kind: "error", title: "Upload failed: set1", description: "An error occurred during upload", durationMs: 4000,
    });
  });

  it("sum up completed and failed items once none is active", () => {
    const t = setup();
    t.store.addUpload(file, "");
    t.store.addUpload({ ...file, sourcePath: "/b.txt", totalFiles: undefined }, "");
    t.store.addUpload({ ...file, sourcePath: "/c.txt" }, "");
    t.store.handleUploadEvent("upload:error", { projectId: "p1", error: "x" });
    t.store.handleUploadEvent("upload:complete", { projectId: "p1" });
    t.store.handleUploadEvent("upload:complete", { projectId: "p1" });
    expect(t.notices.at(-1)?.description).toBe("2 files uploaded successfully, 1 failed");

    const single = setup();
    single.store.addUpload(file, "");
    single.store.handleUploadEvent("upload:complete", { projectId: "p1" });
    expect(single.notices.at(-1)?.description).toBe("1 item uploaded successfully");
  });
});

describe("cancelling and clearing", () => {
  // The backend ends a cancelled session with an event of its own ("upload:error",
  // "download:cancelled"), sent while the cancel call runs: it may reach the page before the
  // answer or after it.
  const cancelCases = {
    uploads: {
      operation: "CancelUploadSession",
      add: (t: ReturnType<typeof setup>) => {
        const first = t.store.addUpload(folder, "");
        t.store.addUpload(file, "");
        t.store.handleUploadEvent("upload:started", { projectId: "p1", uploadSessionId: "s1" });
        return first;
      },
      end: (t: ReturnType<typeof setup>) =>
        t.store.handleUploadEvent("upload:error", { projectId: "p1", uploadSessionId: "s1", error: "cancelled by user" }),
      list: (t: ReturnType<typeof setup>) => t.uploads(),
      marked: "Upload cancelled by user",
      notice: "Upload cancelled: shoot",
    },
    downloads: {
      operation: "CancelDownloadSession",
      add: (t: ReturnType<typeof setup>) => {
        const first = t.store.addDownload({ sourcePath: "a.bin", destinationPath: "/d/a.bin", projectId: "p1", projectName: "P", type: "direct" });
        t.store.addDownload({ sourcePath: "b.bin", destinationPath: "/d/b.bin", projectId: "p1", projectName: "P", type: "direct" });
        t.store.handleDownloadEvent("download:started", { projectId: "p1", downloadSessionId: "s1", totalSize: 10, totalFiles: 1 });
        return first;
      },
      end: (t: ReturnType<typeof setup>) =>
        t.store.handleDownloadEvent("download:cancelled", { projectId: "p1", downloadSessionId: "s1" }),
      list: (t: ReturnType<typeof setup>) => t.downloads(),
      marked: "Download cancelled by user",
      notice: "Download cancelled: a.bin",
    },
  } as const;
  it.each([
    ["uploads", "before the answer", true],
    ["uploads", "after the answer", false],
    ["downloads", "before the answer", true],
    ["downloads", "after the answer", false],
  ] as const)("cancels the backend session of %s and marks the item once, its end arriving %s", async (kind, _when, eventFirst) => {
    const c = cancelCases[kind];
    let t: ReturnType<typeof setup>;
    t = setup({ [c.operation]: () => eventFirst && c.end(t) });
    const first = c.add(t);
    const noticesBefore = t.notices.length;
    await t.store.cancel(kind, first);
    if (!eventFirst) c.end(t);

    expect(t.calls.at(-1)).toEqual({ operation: c.operation, args: ["p1", "s1"] });
    expect(c.list(t).map((item) => [item.status, item.error])).toEqual([
      ["error", c.marked],
      ["pending", undefined], // the other transfer of the project is not touched
    ]);
    expect(t.notices.slice(noticesBefore)).toEqual([{ kind: "info", title: c.notice, durationMs: 2000 }]);
  });

  it("leaves the item as it was when the cancel call fails", async () => {
    const t = setup({
      CancelDownloadSession: () => {
        throw "failed to cancel download: unknown session";
      },
    });
    const id = t.store.addDownload({ sourcePath: "a.bin", destinationPath: "/d/a.bin", projectId: "p1", projectName: "P", type: "direct" });
    t.store.handleDownloadEvent("download:started", { projectId: "p1", downloadSessionId: "d1", totalSize: 10, totalFiles: 1 });
    const before = t.downloads()[0];
    await t.store.cancel("downloads", id);
    expect(t.downloads()[0]).toBe(before);
    expect(t.notices.at(-1)).toEqual({ kind: "error", title: "Failed to cancel download", durationMs: 2000 });
  });

  it("marks an item without a session at once, and never a finished one", async () => {
    const t = setup();
    const waiting = t.store.addUpload(folder, "");
    await t.store.cancel("uploads", waiting);
    expect(t.calls).toEqual([]);
    expect(t.uploads()[0].error).toBe("Upload cancelled by user");
    // Its start, due 200 ms after adding, no longer runs.
    await t.runLater();
    expect(t.calls).toEqual([]);

    const done = t.store.addUpload(file, "");
    t.store.handleUploadEvent("upload:complete", { projectId: "p1" });
    await t.store.cancel("uploads", done);
    expect(t.uploads()[1].status).toBe("completed");
  });

  it("drops what still arrives for an item taken off the list, removed or cleared", () => {
    const t = setup();
    const gone = t.store.addUpload(folder, "");
    t.store.addUpload(file, "");
    t.store.handleUploadEvent("upload:started", { projectId: "p1", uploadSessionId: "s1" });
    t.store.remove("uploads", gone);
    const withoutUpload = t.store.getLists();
    t.store.handleUploadEvent("upload:progress", { projectId: "p1", uploadSessionId: "s1", bytesTransferred: 9 });
    expect(t.store.getLists()).toBe(withoutUpload);

    t.store.addDownload({ sourcePath: "a.bin", destinationPath: "/d/a.bin", projectId: "p1", projectName: "P", type: "direct" });
    t.store.addDownload({ sourcePath: "b.bin", destinationPath: "/d/b.bin", projectId: "p1", projectName: "P", type: "direct" });
    t.store.handleDownloadEvent("download:started", { projectId: "p1", downloadSessionId: "d1" });
    t.store.handleDownloadEvent("download:complete", { projectId: "p1", downloadSessionId: "d1" });
    t.store.clearFinished("downloads");
    const withoutDownload = t.store.getLists();
    t.store.handleDownloadEvent("download:progress", { projectId: "p1", downloadSessionId: "d1", downloadedSize: 5 });
    expect(t.store.getLists()).toBe(withoutDownload);
    expect(withoutDownload.downloads.map((d) => d.sourcePath)).toEqual(["b.bin"]);
  });

  it("clears finished items with a count", () => {
    const t = setup();
    t.store.addUpload(folder, "");
    t.store.addUpload(file, "");
    t.store.addUpload(file, "");
    t.store.handleUploadEvent("upload:complete", { projectId: "p1" });
    t.store.handleUploadEvent("upload:error", { projectId: "p1" });
    t.store.clearFinished("uploads");
    expect(t.uploads().map((u) => u.status)).toEqual(["pending"]);
    expect(t.notices.at(-1)).toEqual({ kind: "neutral", title: "Cleared 2 completed uploads", durationMs: 1500 });
    const count = t.notices.length;
    t.store.clearFinished("uploads");
    expect(t.notices).toHaveLength(count);
  });
});

describe("a transfer cancelled before its session is known", () => {
  // Its start is already on its way, so the backend still opens a session for it. That session
  // starts before the one of the next transfer of the project, which the screen started later.
  type T = ReturnType<typeof setup>;
  const cases = {
    uploads: {
      operation: "CancelUploadSession",
      add: async (t: T) => {
        const first = t.store.addUpload(folder, "");
        t.store.addUpload(file, "");
        await t.runLater();
        return first;
      },
      start: (t: T, session: string) => t.store.handleUploadEvent("upload:started", { projectId: "p1", uploadSessionId: session }),
      end: (t: T, session: string) =>
        t.store.handleUploadEvent("upload:error", { projectId: "p1", uploadSessionId: session, error: "cancelled by user" }),
      seen: (t: T) => t.uploads().map((item) => [item.status, item.error, item.uploadSessionId]),
      running: "uploading",
      marked: "Upload cancelled by user",
    },
    downloads: {
      operation: "CancelDownloadSession",
      add: async (t: T) => {
        const first = t.store.addDownload({ sourcePath: "a.bin", destinationPath: "/d/a.bin", projectId: "p1", projectName: "P", type: "direct" });
        t.store.addDownload({ sourcePath: "b.bin", destinationPath: "/d/b.bin", projectId: "p1", projectName: "P", type: "direct" });
        return first;
      },
      start: (t: T, session: string) => t.store.handleDownloadEvent("download:started", { projectId: "p1", downloadSessionId: session }),
      end: (t: T, session: string) => t.store.handleDownloadEvent("download:cancelled", { projectId: "p1", downloadSessionId: session }),
      seen: (t: T) => t.downloads().map((item) => [item.status, item.error, item.downloadSessionId]),
      running: "downloading",
      marked: "Download cancelled by user",
    },
  } as const;

  it.each(["uploads", "downloads"] as const)(
    "%s: the session that starts next is the cancelled one's, is cancelled, and its end reaches no other item",
    async (kind) => {
      const c = cases[kind];
      const t = setup();
      const first = await c.add(t);
      await t.store.cancel(kind, first);
      expect(t.calls.filter((call) => call.operation === c.operation)).toEqual([]);

      c.start(t, "s1");
      c.start(t, "s2");
      c.end(t, "s1");
      await t.runLater();
      expect(t.calls.filter((call) => call.operation === c.operation)).toEqual([{ operation: c.operation, args: ["p1", "s1"] }]);
      expect(c.seen(t)).toEqual([
        ["error", c.marked, "s1"],
        [c.running, undefined, "s2"],
      ]);
      expect(t.notices.filter((n) => n.kind === "error")).toEqual([]);
    },
  );

  it("tells the user when that session cannot be cancelled", async () => {
    const t = setup({
      CancelUploadSession: () => {
        throw "failed to cancel upload session: 404";
      },
    });
    await t.store.cancel("uploads", await cases.uploads.add(t));
    cases.uploads.start(t, "s1");
    await t.runLater();
    expect(t.notices.at(-1)).toEqual({ kind: "error", title: "Failed to cancel upload", durationMs: 2000 });
    expect(cases.uploads.seen(t)[1]).toEqual(["pending", undefined, undefined]);
  });

  it.each([
    [
      "before its start went out",
      async (t: T) => {
        const first = t.store.addUpload(folder, "");
        t.store.addUpload(file, "");
        await t.store.cancel("uploads", first);
        await t.runLater();
      },
    ],
    [
      "and its start is then refused",
      async (t: T, refuse: (reason: string) => void) => {
        const first = await cases.uploads.add(t);
        await t.store.cancel("uploads", first);
        refuse("failed to create upload session: 500");
        await t.runLater();
      },
    ],
  ])("an upload cancelled %s leaves the next session to the next upload", async (_, prepare) => {
    let refuse: (reason: string) => void = () => {};
    const refused = new Promise((_, reject) => (refuse = reject));
    const t = setup({ StartUpload: (source) => (source === folder.sourcePath ? refused : undefined) });
    await prepare(t, refuse);
    cases.uploads.start(t, "s2");
    await t.runLater();
    expect(cases.uploads.seen(t)[1]).toEqual(["uploading", undefined, "s2"]);
    expect(t.calls.filter((call) => call.operation === "CancelUploadSession")).toEqual([]);
  });
});

describe("downloads", () => {
  const zip = { sourcePath: "3 items", destinationPath: "Reports_download.zip", projectId: "p1", projectName: "Reports", type: "zip" as const };

  it.each([
    [{ ...zip, totalFiles: 1 }, "Creating ZIP archive from 3 items"],
    [{ ...zip, type: "direct" as const, sourcePath: "reports/2024", totalFiles: 4 }, "Downloading 4 files from 2024"],
    [{ ...zip, type: "direct" as const, sourcePath: "reports/q1.pdf" }, "Downloading q1.pdf"],
  ])("announce the first item: %o", (fields, description) => {
    const t = setup();
    const id = t.store.addDownload(fields);
    expect(id).toMatch(/^download_\d+_[0-9a-z]{9}$/);
    expect(t.notices).toEqual([{ kind: "neutral", title: "Starting download from Reports", description, durationMs: 2000 }]);
  });

  it("follow the backend's events by session or project", () => {
    const t = setup();
    t.store.addDownload({ ...zip, totalSize: 500 });
    t.store.handleDownloadEvent("download:started", { projectId: "p1", downloadSessionId: "d1", totalSize: 0, totalFiles: 3 });
    expect(t.downloads()[0]).toMatchObject({ status: "downloading", downloadSessionId: "d1", totalSize: 500, totalFiles: 3 });

    t.store.handleDownloadEvent("download:progress", {
      projectId: "p1", downloadSessionId: "d1", filename: "a.csv", downloadedSize: 100, totalSize: 800, speed: 10, etaSeconds: 70,
    });
    expect(t.downloads()[0]).toMatchObject({ downloadedSize: 100, totalSize: 800, downloadSpeed: 10, etaSeconds: 70, currentFilename: "a.csv" });

    t.store.handleDownloadEvent("download:complete", { projectId: "p1", downloadSessionId: "d1", destinationPath: "/home/ann/Downloads/download_17.zip" });
    expect(t.downloads()[0]).toMatchObject({ status: "completed", destinationPath: "/home/ann/Downloads/download_17.zip" });
    expect(t.notices.at(-1)).toMatchObject({ title: "All downloads completed!", description: "3 files downloaded successfully" });

    // A late report for the finished session changes nothing.
    t.store.handleDownloadEvent("download:progress", { projectId: "p1", downloadSessionId: "d1", downloadedSize: 1 });
    expect(t.downloads()[0].status).toBe("completed");
  });

  it("mark a cancelled session and announce a failure", () => {
    const t = setup();
    t.store.addDownload({ ...zip, type: "direct", sourcePath: "a.bin" });
    t.store.addDownload({ ...zip, type: "direct", sourcePath: "b.bin" });
    t.store.handleDownloadEvent("download:started", { projectId: "p1", downloadSessionId: "d1" });
    t.store.handleDownloadEvent("download:started", { projectId: "p1", downloadSessionId: "d2" });
    t.store.handleDownloadEvent("download:cancelled", { projectId: "p1", downloadSessionId: "d2" });
    expect(t.downloads().map((d) => [d.status, d.error])).toEqual([["downloading", undefined], ["error", "Download cancelled"]]);

    t.store.handleDownloadEvent("download:error", { projectId: "p1", downloadSessionId: "d1", error: "no space left on device" });
    expect(t.notices.at(-1)).toEqual({
      kind: "error", title: "Download failed: a.bin", description: "no space left on device", durationMs: 4000,
    });
  });
});
