import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { request } from "node:http";
import path from "node:path";
import type { Page } from "playwright-core";
// The global window.tarnwick that the program's bridge script defines.
import type {} from "../../src/bridge/types";

export const MiB = 1024 * 1024;

// Where a project's objects live, as the program's credentials name it.
export interface Storage {
  endpoint: string;
  bucket: string;
  key_prefix: string;
}

// The signed-in user's project of that name, and its storage, asked through the page's bridge.
export async function projectStorage(page: Page, projectName: string): Promise<{ projectId: string; storage: Storage }> {
  const projects = (await page.evaluate(() => window.tarnwick!.ProjectAPI.GetProjects())) as { id: string; project_name: string }[];
  const projectId = projects.find((candidate) => candidate.project_name === projectName)!.id;
  const storage = (await page.evaluate((id) => window.tarnwick!.App.GetS3Credentials(id, 3600), projectId)) as Storage;
  return { projectId, storage };
}

// Puts one object straight into the devstack's storage server (s3rver takes unsigned requests),
// its body `size` bytes of `content`, or of zeros sent a MiB at a time.
export function putObject(storage: Storage, key: string, content: Buffer | number): Promise<void> {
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

export const digest = (bytes: Buffer) => createHash("sha256").update(bytes).digest("hex");

// Every file under a local folder, as relative path → SHA-256 of its bytes.
export function localTree(root: string): Record<string, string> {
  const tree: Record<string, string> = {};
  for (const entry of readdirSync(root, { recursive: true, encoding: "utf8" })) {
    const file = path.join(root, entry);
    if (statSync(file).isFile()) tree[entry.split(path.sep).join("/")] = digest(readFileSync(file));
  }
  return tree;
}

// A ZIP archive's entries, as name → SHA-256 of the bytes ("dir" for a directory entry).
export function zipEntries(archive: string): Record<string, string> {
  const script = `
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({i.filename: "dir" if i.is_dir() else hashlib.sha256(z.read(i)).hexdigest() for i in z.infolist()}))
`;
  return JSON.parse(execFileSync("python3", ["-c", script, archive], { encoding: "utf8" }));
}
