import { randomBytes } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, expect, inject, test } from "vitest";
import { buyPersonalStorage } from "./support/billing";
import { openBrowser } from "./support/download_browser";
import { captureChecked } from "./support/screenshot";
import { mountNamespace } from "./support/program";
import type { Session } from "./support/session";
import { openSignedIn } from "./support/sign_in";
import { digest, localTree, MiB, projectStorage, putObject } from "./support/storage";

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

// The program's downloads folder is a volume of 16 MiB here, so that a large selection meets a
// full disk. Where the machine gives no mount namespace, the folder is an ordinary one and the
// full disk is not met (said in the output).
test("the dashboard shows the quota, projects and organizations; the download browser pages, downloads a batch and refuses what does not fit", async () => {
  const devstack = inject("devstack");
  const limited = mountNamespace !== null;
  if (!limited) console.warn("no mount namespace on this machine: the full downloads folder is not tried");
  const { page, program } = await openSignedIn(devstack, (opened) => (session = opened), limited ? { downloadsMiB: 16 } : {});

  await buyPersonalStorage(page);
  await page.reload();

  // The dashboard: the personal storage card, the seeded projects and the demo organization.
  await page.getByText("Welcome to your Dashboard", { exact: true }).waitFor();
  const personal = page.getByRole("region", { name: "Personal Storage" });
  await personal.getByText(/^Available:/).waitFor();
  const projectsTable = page.getByRole("table", { name: "Projects" });
  for (const name of ["Demo Photos", "Demo Team Docs"]) await projectsTable.getByRole("cell", { name, exact: true }).waitFor();
  const organization = page.getByRole("link", { name: /Demo Studio/ });
  expect(await organization.getAttribute("href")).toMatch(/^\/dashboard\/organizations\/manage\?id=[0-9a-f-]+$/);
  await captureChecked(page, "dashboard", ["Your Projects", "Your Organizations", "Personal Storage", "Demo Studio"]);

  // The project's storage: a folder of 60 files (two pages of the listing), a small site and a
  // file larger than the downloads volume.
  const projectName = "Demo Photos";
  const { storage } = await projectStorage(page, projectName);
  const many = Array.from({ length: 60 }, (_, i) => `many/f${String(i).padStart(2, "0")}.txt`);
  const seeded: Record<string, Buffer> = {
    "site/index.html": Buffer.from("<h1>hello</h1>\n"),
    "site/css/main.css": randomBytes(4096),
    ...Object.fromEntries(many.map((key) => [key, Buffer.from(`content of ${key}\n`)])),
  };
  for (const [key, bytes] of Object.entries(seeded)) await putObject(storage, key, bytes);
  await putObject(storage, "big/large.bin", 32 * MiB);

  // Into "many": the first page of files, then the rest.
  let dialog = await openBrowser(page, projectName);
  const folderRow = (name: string) =>
    dialog.getByRole("list", { name: "Folders" }).getByRole("listitem").filter({ has: page.getByText(name, { exact: true }) });
  const fileRows = () => dialog.getByRole("list", { name: "Files" }).getByRole("listitem");
  await folderRow("site").getByRole("button", { name: "Select", exact: true }).click();
  await captureChecked(page, "download-browser", ["Download Browser", "Browsing: Demo Photos", "Selection Summary", "many"]);
  await folderRow("many").getByRole("button", { name: "Enter", exact: true }).click();
  await dialog.getByRole("button", { name: "Load Files", exact: true }).click();
  await dialog.getByRole("button", { name: "Load More Files", exact: true }).waitFor();
  expect(await fileRows().count()).toBe(50);
  await dialog.getByRole("button", { name: "Load More Files", exact: true }).click();
  await expect.poll(() => fileRows().count()).toBe(60);
  expect(await dialog.getByRole("button", { name: "Load More Files", exact: true }).count()).toBe(0);
  await fileRows().filter({ has: page.getByText("f42.txt", { exact: true }) }).getByRole("button", { name: "Select", exact: true }).click();
  const selected = dialog.getByRole("list", { name: "Selected items" });
  expect(await selected.getByRole("listitem").allTextContents()).toEqual(["site", "f42.txt"]);

  // A folder from the top and a file from "many", downloaded directly into one batch folder.
  await dialog.getByRole("button", { name: "Direct Download", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  await page.getByText("2 completed", { exact: true }).waitFor({ timeout: 30_000 });
  const batches = readdirSync(program.downloads).filter((name) => /^Demo_Photos_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d$/.test(name));
  expect(batches).toHaveLength(1);
  expect(localTree(path.join(program.downloads, batches[0]))).toEqual({
    "site/index.html": digest(seeded["site/index.html"]),
    "site/css/main.css": digest(seeded["site/css/main.css"]),
    "f42.txt": digest(seeded["many/f42.txt"]),
  });
  expect(readFileSync(path.join(program.downloads, batches[0], "f42.txt"), "utf8")).toBe("content of many/f42.txt\n");

  // More than the downloads volume holds: refused before anything starts.
  if (!limited) return;
  dialog = await openBrowser(page, projectName);
  await dialog.getByRole("navigation", { name: "Path" }).getByRole("button", { name: "Root", exact: true }).click();
  await folderRow("big").getByRole("button", { name: "Select", exact: true }).click();
  await dialog.getByText("32 MB", { exact: true }).first().waitFor();
  await dialog.getByRole("button", { name: "Direct Download", exact: true }).click();
  await dialog.getByText("Insufficient disk space", { exact: true }).waitFor();
  expect(await dialog.getByRole("button", { name: "Direct Download", exact: true }).isDisabled()).toBe(true);
  expect(await dialog.getByRole("button", { name: "Download as ZIP", exact: true }).isDisabled()).toBe(true);
  expect(readdirSync(program.downloads)).toEqual(batches);
  await page.getByText("2 completed", { exact: true }).waitFor();
});
