import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { request } from "node:http";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterEach, expect, inject, test } from "vitest";
import { openSession, type Session } from "./support/session";
import { signIn } from "./support/sign_in";
// The global window.tarnwick that the program's bridge script defines.
import type {} from "../src/bridge/types";

const MiB = 1024 * 1024;

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

interface Storage {
  endpoint: string;
  bucket: string;
  key_prefix: string;
}

// Puts one object straight into the devstack's storage server (s3rver takes unsigned requests),
// its body `size` bytes of `content`, or of zeros sent a MiB at a time.
function putObject(storage: Storage, key: string, content: Buffer | number): Promise<void> {
  const size = typeof content === "number" ? content : content.length;
  const url = new URL(`${storage.endpoint}/${storage.bucket}/${storage.key_prefix}${key}`);
  return new Promise((resolve, reject) => {
    const sent = request(url, { method: "PUT", headers: { "Content-Length": size } }, (answer) => {
      answer.resume();
      answer.on("end", () => (answer.statusCode === 200 ? resolve() : reject(new Error(`PUT ${key}: HTTP ${answer.statusCode}`))));
    });
    sent.on("error", reject);
    if (typeof content !== "number") {
      sent.end(content);
      return;
    }
    const zeros = Buffer.alloc(MiB);
    let left = size;
    const pump = () => {
      while (left > 0) {
        const chunk = zeros.subarray(0, Math.min(MiB, left));
        left -= chunk.length;
        if (!sent.write(chunk)) return void sent.once("drain", pump);
      }
      sent.end();
    };
    pump();
  });
}

const digest = (bytes: Buffer) => createHash("sha256").update(bytes).digest("hex");

// Every file under a local folder, as relative path → SHA-256 of its bytes.
function localTree(root: string): Record<string, string> {
  const tree: Record<string, string> = {};
  for (const entry of readdirSync(root, { recursive: true, encoding: "utf8" })) {
    const file = path.join(root, entry);
    if (statSync(file).isFile()) tree[entry.split(path.sep).join("/")] = digest(readFileSync(file));
  }
  return tree;
}

// A ZIP archive's entries, as name → SHA-256 of the bytes ("dir" for a directory entry).
function zipEntries(archive: string): Record<string, string> {
  const script = `
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({i.filename: "dir" if i.is_dir() else hashlib.sha256(z.read(i)).hexdigest() for i in z.infolist()}))
`;
  return JSON.parse(execFileSync("python3", ["-c", script, archive], { encoding: "utf8" }));
}

// Opens the download browser from the dashboard on the test's project. Reopening starts on the
// first project of the list again, so the project is chosen every time.
async function openBrowser(page: Page, projectName: string) {
  await page.getByRole("button", { name: "Download Files", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Download Browser" });
  await dialog.getByLabel("Select Project").selectOption({ label: projectName });
  await dialog.getByText(`Browsing: ${projectName}`, { exact: true }).waitFor();
  return dialog;
}

test("files, a folder and a ZIP download from the download browser, and a large download is cancelled", async () => {
  const devstack = inject("devstack");
  const opened = await openSession(devstack);
  session = opened;
  const { page, program } = opened;
  const downloads = path.join(program.home, "Downloads");
  await page.goto(opened.url);
  await page.getByRole("link", { name: "Login", exact: true }).click();
  await signIn(opened, devstack);

  // The project's storage, seeded directly: a file at the top, a nested folder with an empty file,
  // and a large file to cancel.
  const projects = (await page.evaluate(() => window.tarnwick!.ProjectAPI.GetProjects())) as { id: string; project_name: string }[];
  const projectName = "Demo Team Docs";
  const projectId = projects.find((candidate) => candidate.project_name === projectName)!.id;
  const storage = (await page.evaluate((id) => window.tarnwick!.App.GetS3Credentials(id, 3600), projectId)) as Storage;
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
