import { mkdirSync, mkdtempSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterEach, expect, inject, test } from "vitest";
import { buyPersonalStorage } from "./support/billing";
import { captureChecked } from "./support/screenshot";
import type { Session } from "./support/session";
import { openSignedIn } from "./support/sign_in";
// The global window.tarnwick that the program's bridge script defines.
import type {} from "../src/bridge/types";

const MiB = 1024 * 1024;

let session: Session | undefined;
let local: string | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
  if (local) rmSync(local, { recursive: true, force: true });
  local = undefined;
});

// A zero-filled file of `size` bytes that takes no room on disk.
function sparseFile(file: string, size: number) {
  writeFileSync(file, "");
  truncateSync(file, size);
}

interface UploadSession {
  target_path: string;
  bytes_total: number;
  objects_total: number;
  status: string;
}

function uploadSessions(page: Page, projectId: string): Promise<UploadSession[]> {
  return page.evaluate((id) => window.tarnwick!.App.GetProjectUploadSessions(id), projectId) as Promise<UploadSession[]>;
}

// The objects directly inside one folder of the project's storage, as key (relative to the
// folder) → size.
async function storedObjects(page: Page, projectId: string, folder: string): Promise<Record<string, number>> {
  const listed = (await page.evaluate(
    ([id, at]) => window.tarnwick!.App.ListS3Files(id, at, ""),
    [projectId, folder] as const,
  )) as { files: { key: string; size: number }[] };
  return Object.fromEntries(listed.files.map((file) => [file.key, file.size]));
}

// Waits until the upload panel's overall percentage reads strictly between 0 and 100.
function percentMidway(page: Page) {
  return page.waitForFunction(
    () => {
      for (const span of document.querySelectorAll("span")) {
        const found = /^(\d+)% complete$/.exec(span.textContent ?? "");
        if (found && Number(found[1]) > 0 && Number(found[1]) < 100) return Number(found[1]);
      }
      return null;
    },
    null,
    { polling: 20, timeout: 30_000 },
  );
}

test("a folder uploads from the upload screen, and a second upload is cancelled from the panel", async () => {
  const devstack = inject("devstack");
  local = mkdtempSync(path.join(tmpdir(), "tarnwick-e2e-upload-"));
  // A folder tree with a few small files and one large enough for the progress to show, and a
  // single larger file to cancel half-way.
  const shoot = path.join(local, "shoot");
  mkdirSync(path.join(shoot, "raw", "deep"), { recursive: true });
  writeFileSync(path.join(shoot, "notes.txt"), "first light\n");
  writeFileSync(path.join(shoot, "raw", "frame-001.txt"), "frame one\n");
  writeFileSync(path.join(shoot, "raw", "deep", "frame-002.txt"), "frame two, deeper\n");
  sparseFile(path.join(shoot, "video.bin"), 128 * MiB);
  const shootSize = 12 + 10 + 18 + 128 * MiB;
  const archive = path.join(local, "archive.bin");
  sparseFile(archive, 1024 * MiB);

  const { page } = await openSignedIn(devstack, (opened) => (session = opened));
  // Room in the personal quota for both uploads.
  await buyPersonalStorage(page);

  const projects = (await page.evaluate(() => window.tarnwick!.ProjectAPI.GetProjects())) as {
    id: string;
    project_name: string;
  }[];
  const project = projects.find((candidate) => candidate.project_name === "Demo Photos");
  expect(project).toBeDefined();
  const projectId = project!.id;

  // The upload screen: the project, then the folder's path typed (the bridge has no folder dialog).
  await page.getByRole("link", { name: "Upload Files", exact: true }).click();
  await page.waitForURL((address) => address.pathname === "/dashboard/upload");
  await page.getByRole("heading", { name: "Upload Files to Project", exact: true }).waitFor();
  await page.getByText("File Retention Notice:", { exact: true }).waitFor();
  await page.getByLabel("Project").selectOption({ label: "Demo Photos" });
  // The project has folders: the top is chosen in the folder browser.
  await page.getByRole("button", { name: "Browse", exact: true }).click();
  const folders = page.getByRole("dialog", { name: "Select Destination Folder" });
  await folders.getByRole("button", { name: "Select This Folder", exact: true }).click();
  expect(await page.getByLabel("Destination Path").inputValue()).toBe("Root");
  await page.getByRole("button", { name: "Select Files/Folders", exact: true }).click();
  await page.getByRole("textbox", { name: "Folder path" }).fill(shoot);
  await page.getByRole("button", { name: "Use path", exact: true }).click();
  await page.getByRole("button", { name: "4 files selected (128 MB)", exact: true }).waitFor();
  await page.getByText("Contains 4 files(128 MB total)", { exact: true }).waitFor();
  await page.getByRole("button", { name: "Start Upload", exact: true }).click();
  await page.getByText("Upload started! Check the progress indicator at the top.", { exact: true }).waitFor();

  // The upload panel at the top follows it to the end, its percentage seen on the way.
  await page.getByText("4 files uploading", { exact: true }).waitFor();
  await percentMidway(page);
  await page.getByText("1 completed", { exact: true }).waitFor({ timeout: 30_000 });
  await page.getByText("All uploads completed!", { exact: true }).waitFor();
  await page.getByText("4 files uploaded successfully", { exact: true }).waitFor();

  const done = (await uploadSessions(page, projectId)).filter((entry) => entry.target_path === "shoot");
  expect(done).toMatchObject([{ status: "completed", objects_total: 4, bytes_total: shootSize }]);
  // Listed folder by folder, each key relative to the folder's prefix.
  expect(await storedObjects(page, projectId, "shoot")).toEqual({ "notes.txt": 12, "video.bin": 128 * MiB });
  expect(await storedObjects(page, projectId, "shoot/raw")).toEqual({ "frame-001.txt": 10 });
  expect(await storedObjects(page, projectId, "shoot/raw/deep")).toEqual({ "frame-002.txt": 18 });

  // A single large file, cancelled from the panel's row once it moves.
  await page.getByRole("button", { name: "Select Files/Folders", exact: true }).click();
  await page.getByRole("textbox", { name: "Folder path" }).fill(archive);
  await page.getByRole("button", { name: "Use path", exact: true }).click();
  // The name's label differs (the "." becomes "_"): the screen says so before it goes on.
  const renaming = page.getByRole("dialog", { name: "Folder Names Will Be Renamed" });
  await renaming.getByText("archive.bin → archive_bin", { exact: true }).waitFor();
  await renaming.getByRole("button", { name: "Rename and Continue", exact: true }).click();
  await page.getByRole("button", { name: "1 file selected (1 GB)", exact: true }).waitFor();
  await page.getByRole("button", { name: "Start Upload", exact: true }).click();
  await page.getByText("1 uploading", { exact: true }).waitFor();
  await page.getByRole("button", { name: "Show details", exact: true }).click();
  // The panel's row, not the notifications (a list too) that name the same file.
  const row = page
    .getByRole("listitem")
    .filter({ hasText: "archive.bin", has: page.getByRole("button", { name: "Remove from list" }) });
  await row.getByText("Uploading: archive.bin", { exact: true }).waitFor();
  // The service's session is cancelled once the row stops being active; the row and the
  // notification then carry the list's own cancel texts.
  await row.getByRole("button", { name: "Cancel upload", exact: true }).click();
  await row.getByRole("button", { name: "Cancel upload", exact: true }).waitFor({ state: "detached" });
  await page.getByText("1 completed, 1 failed", { exact: true }).waitFor();
  const cancelled = (await uploadSessions(page, projectId)).filter((entry) => entry.target_path === "root");
  expect(cancelled).toMatchObject([{ status: "cancelled", objects_total: 1, bytes_total: 1024 * MiB }]);
  await row.getByText("Upload cancelled by user", { exact: true }).waitFor();
  await page.getByText("Upload cancelled: archive.bin", { exact: true }).waitFor();
});

test("a folder whose name needs a label goes into a chosen folder; the same again meets the clash, and an organization without storage refuses", async () => {
  const devstack = inject("devstack");
  local = mkdtempSync(path.join(tmpdir(), "tarnwick-e2e-upload-"));
  const shoot = path.join(local, "My Shoot (2024)");
  mkdirSync(path.join(shoot, "day 1"), { recursive: true });
  writeFileSync(path.join(shoot, "list.txt"), "shot list\n");
  writeFileSync(path.join(shoot, "day 1", "take-01.txt"), "take one\n");

  const { page } = await openSignedIn(devstack, (opened) => (session = opened));
  await buyPersonalStorage(page);
  const projects = (await page.evaluate(() => window.tarnwick!.ProjectAPI.GetProjects())) as { id: string; project_name: string }[];
  const projectId = projects.find((candidate) => candidate.project_name === "Demo Photos")!.id;

  // The source, its label shown before anything is sent, and the folder "Clients" chosen with its
  // row's Select.
  const chooseUpload = async (project: string, destination: string | null) => {
    await page.getByLabel("Project").selectOption({ label: project });
    // The source button reads what is chosen, if anything still is.
    await page.getByRole("button", { name: /^(Select Files\/Folders|\d+ files selected .*)$/ }).click();
    await page.getByRole("textbox", { name: "Folder path" }).fill(shoot);
    await page.getByRole("button", { name: "Use path", exact: true }).click();
    const renaming = page.getByRole("dialog", { name: "Folder Names Will Be Renamed" });
    await renaming.getByText("My Shoot (2024) → My_Shoot_2024", { exact: true }).waitFor();
    await renaming.getByRole("button", { name: "Rename and Continue", exact: true }).click();
    await page.getByText("Folders will be automatically renamed during upload", { exact: true }).first().waitFor();
    await page.getByRole("button", { name: "2 files selected (19 Bytes)", exact: true }).waitFor();
    await page.getByRole("button", { name: "Browse", exact: true }).click();
    const folders = page.getByRole("dialog", { name: "Select Destination Folder" });
    if (destination === null) {
      await folders.getByRole("button", { name: "Select This Folder", exact: true }).click();
    } else {
      await folders.getByRole("row").filter({ hasText: destination }).getByRole("button", { name: "Select", exact: true }).click();
    }
    await folders.waitFor({ state: "detached" });
  };

  await page.getByRole("link", { name: "Upload Files", exact: true }).click();
  await chooseUpload("Demo Photos", "Clients");
  expect(await page.getByLabel("Destination Path").inputValue()).toBe("Clients");
  await captureChecked(page, "upload", ["Upload Files to Project", "File Retention Notice:", "Selected items:"]);
  await page.getByRole("button", { name: "Start Upload", exact: true }).click();
  await page.getByText("Upload started! Check the progress indicator at the top.", { exact: true }).waitFor();
  await page.getByText("1 completed", { exact: true }).waitFor({ timeout: 30_000 });
  expect(await storedObjects(page, projectId, "Clients/My_Shoot_2024")).toEqual({ "list.txt": 10 });
  expect(await storedObjects(page, projectId, "Clients/My_Shoot_2024/day_1")).toEqual({ "take-01.txt": 9 });

  // The same folder into the same place: the label is there now.
  await chooseUpload("Demo Photos", "Clients");
  await page.getByRole("button", { name: "Start Upload", exact: true }).click();
  const clash = page.getByRole("dialog", { name: "Folder Already Exists" });
  await clash
    .getByText("A folder named My Shoot (2024) already exists in this location. Existing files will be overwritten.", { exact: true })
    .waitFor();
  await clash.getByRole("button", { name: "Cancel", exact: true }).click();
  await clash.waitFor({ state: "detached" });

  // The organization's project: nothing bought for the organization, so the upload is refused.
  await chooseUpload("Demo Team Docs", null);
  await page.getByRole("button", { name: "Start Upload", exact: true }).click();
  const refusal = "Insufficient storage quota. You need 19.00 B but only have 0 B available.";
  await page.getByRole("alert").filter({ hasText: refusal }).first().waitFor();
  await page.getByRole("button", { name: "Buy Storage", exact: true }).waitFor();
  expect(await page.getByRole("button", { name: "Start Upload", exact: true }).isDisabled()).toBe(true);
  expect(await page.getByText("1 completed", { exact: true }).count()).toBe(1);
});
