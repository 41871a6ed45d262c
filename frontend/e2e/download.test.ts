import { randomBytes } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, expect, inject, test } from "vitest";
import { openBrowser } from "./support/download_browser";
import type { Session } from "./support/session";
import { openSignedIn } from "./support/sign_in";
import { digest, localTree, MiB, projectStorage, putObject, zipEntries } from "./support/storage";

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

test("files, a folder and a ZIP download from the download browser, and a large download is cancelled", async () => {
  const devstack = inject("devstack");
  const { page, program } = await openSignedIn(devstack, (opened) => (session = opened));
  const downloads = path.join(program.home, "Downloads");

  // The project's storage, seeded directly: a file at the top, a nested folder with an empty file,
  // and a large file to cancel.
  const projectName = "Demo Team Docs";
  const { storage } = await projectStorage(page, projectName);
  const seeded = {
    "report.txt": randomBytes(200 * 1024),
    "site/index.html": Buffer.from("<h1>hello</h1>\n"),
    "site/empty.txt": Buffer.alloc(0),
    "site/img/logo.bin": randomBytes(3 * MiB + 17),
  };
  for (const [key, bytes] of Object.entries(seeded)) await putObject(storage, key, bytes);
  await putObject(storage, "big/huge.bin", 1024 * MiB);
  const sums = Object.fromEntries(Object.entries(seeded).map(([key, bytes]) => [key, digest(bytes)]));

  // (a) One file at the top, downloaded directly into the downloads folder.
  let dialog = await openBrowser(page, projectName);
  const folderRow = (name: string) =>
    dialog.getByRole("list", { name: "Folders" }).getByRole("listitem").filter({ has: page.getByText(name, { exact: true }) });
  const fileRow = (name: string) =>
    dialog.getByRole("list", { name: "Files" }).getByRole("listitem").filter({ has: page.getByText(name, { exact: true }) });
  await folderRow("site").getByText("3 MB", { exact: true }).waitFor();
  await dialog.getByRole("button", { name: "Load Files", exact: true }).click();
  await dialog.getByRole("button", { name: "Files Loaded", exact: true }).waitFor();
  await fileRow("report.txt").getByRole("button", { name: "Select", exact: true }).click();
  await fileRow("report.txt").getByRole("button", { name: "Selected", exact: true }).waitFor();
  // Items selected, and the size estimate.
  expect(await dialog.getByRole("definition").allTextContents()).toEqual(["1", "200 KB"]);
  await dialog.getByRole("button", { name: "Direct Download", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  await page.getByText("1 completed", { exact: true }).waitFor({ timeout: 30_000 });
  await page.getByRole("button", { name: "Show details", exact: true }).click();
  // The panel's rows, not the notifications (a list too) that name the same items.
  const panelRow = (name: string) =>
    page.getByRole("listitem").filter({ hasText: name, has: page.getByRole("button", { name: "Remove from list" }) });
  await panelRow("report.txt").getByText("Saved to: report.txt", { exact: true }).waitFor();
  expect(digest(readFileSync(path.join(downloads, "report.txt")))).toBe(sums["report.txt"]);

  // (b) A nested folder with an empty file, downloaded directly: the same tree on disk.
  dialog = await openBrowser(page, projectName);
  await folderRow("site").getByRole("button", { name: "Select", exact: true }).click();
  await dialog.getByRole("button", { name: "Direct Download", exact: true }).click();
  await page.getByText("2 completed", { exact: true }).waitFor({ timeout: 30_000 });
  expect(localTree(path.join(downloads, "site"))).toEqual({
    "index.html": sums["site/index.html"],
    "empty.txt": sums["site/empty.txt"],
    "img/logo.bin": sums["site/img/logo.bin"],
  });

  // (c) A file chosen at the top and a folder chosen one level down, packed into one ZIP.
  dialog = await openBrowser(page, projectName);
  await dialog.getByRole("button", { name: "Load Files", exact: true }).click();
  await fileRow("report.txt").getByRole("button", { name: "Select", exact: true }).click();
  await folderRow("site").getByRole("button", { name: "Enter", exact: true }).click();
  await folderRow("img").getByRole("button", { name: "Select", exact: true }).click();
  const selected = dialog.getByRole("list", { name: "Selected items" });
  expect(await selected.getByRole("listitem").allTextContents()).toEqual(["report.txt", "img"]);
  await dialog.getByRole("button", { name: "Download as ZIP", exact: true }).click();
  await page.getByText("3 completed", { exact: true }).waitFor({ timeout: 30_000 });
  const archives = readdirSync(downloads).filter((name) => /^download_\d+\.zip$/.test(name));
  expect(archives).toHaveLength(1);
  expect(zipEntries(path.join(downloads, archives[0]))).toEqual({
    "report.txt": sums["report.txt"],
    "img/": "dir",
    "img/logo.bin": sums["site/img/logo.bin"],
  });

  // (d) A large file, cancelled from its row once it moves: nothing of it stays behind.
  dialog = await openBrowser(page, projectName);
  await folderRow("big").getByRole("button", { name: "Enter", exact: true }).click();
  await dialog.getByRole("button", { name: "Load Files", exact: true }).click();
  await fileRow("huge.bin").getByRole("button", { name: "Select", exact: true }).click();
  await dialog.getByRole("button", { name: "Direct Download", exact: true }).click();
  const huge = panelRow("huge.bin");
  await huge.getByText(/ \/ 1\.0 GB$/).waitFor();
  await huge.getByRole("button", { name: "Cancel download", exact: true }).click();
  await huge.getByText("Download cancelled by user", { exact: true }).waitFor();
  await page.getByText("Download cancelled: huge.bin", { exact: true }).waitFor();
  await page.getByText("3 completed, 1 failed", { exact: true }).waitFor();
  const left = () => readdirSync(downloads).sort();
  await expect.poll(left, { timeout: 15_000 }).toEqual([archives[0], "report.txt", "site"]);
});
