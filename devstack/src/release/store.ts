// Published releases, kept on disk so they survive a restart of the devstack:
// <dir>/<owner>/<repo>/<id>/release.json beside the asset files.
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export interface StoredAsset {
  id: number;
  name: string;
  size: number;
  contentType: string;
}

export interface StoredRelease {
  id: number;
  owner: string;
  repo: string;
  tag: string;
  name: string;
  body: string;
  prerelease: boolean;
  publishedAt: string;
  assets: StoredAsset[];
}

export const CHECKSUMS_NAME = "checksums.txt";
export const SIGNATURE_NAME = "checksums.txt.sig";

/**
 * What a release's signature covers: the tag and checksums.txt, so that a signed release cannot be
 * served under another tag (an old one as the newest).
 */
export function signedText(tag: string, checksums: Buffer): Buffer {
  return Buffer.concat([Buffer.from(`Tarnwick release ${tag}\n`), checksums]);
}
/** Names a publisher may not use for its own files. */
export const RESERVED_NAMES = new Set([CHECKSUMS_NAME, SIGNATURE_NAME, "release.json"]);
const NAME = /^(?!\.{1,2}$)[A-Za-z0-9_.+-]{1,200}$/;

export function validName(text: unknown): text is string {
  return typeof text === "string" && NAME.test(text);
}

function contentTypeOf(name: string): string {
  if (name.endsWith(".tar.gz") || name.endsWith(".tgz") || name.endsWith(".gz")) return "application/gzip";
  if (name.endsWith(".zip")) return "application/zip";
  if (name.endsWith(".txt")) return "text/plain";
  return "application/octet-stream";
}

export class ReleaseStore {
  private readonly releases: StoredRelease[] = [];
  private nextId = 1;

  constructor(private readonly dir: string) {
    mkdirSync(dir, { recursive: true });
    for (const owner of readdirSync(dir)) {
      for (const repo of readdirSync(join(dir, owner))) {
        for (const id of readdirSync(join(dir, owner, repo)).filter((entry) => /^\d+$/.test(entry))) {
          const manifest = join(dir, owner, repo, id, "release.json");
          if (existsSync(manifest)) this.releases.push(JSON.parse(readFileSync(manifest, "utf8")) as StoredRelease);
        }
      }
    }
    for (const release of this.releases) this.nextId = Math.max(this.nextId, release.id + 1, ...release.assets.map((a) => a.id + 1));
    this.releases.sort((a, b) => a.id - b.id);
  }

  /** Newest first, as GitHub lists them. */
  list(owner: string, repo: string): StoredRelease[] {
    return this.releases.filter((r) => r.owner === owner && r.repo === repo).reverse();
  }

  assetPath(release: StoredRelease, asset: StoredAsset): string {
    return join(this.dir, release.owner, release.repo, String(release.id), asset.name);
  }

  /**
   * Adds a release with checksums.txt (computed, unless `checksums` gives the file's bytes) and,
   * when `sign` answers with one, its signature checksums.txt.sig over signedText(tag, checksums);
   * null when the tag exists already.
   */
  publish(
    input: Pick<StoredRelease, "owner" | "repo" | "tag" | "name" | "body" | "prerelease"> & {
      files: { name: string; content: Buffer }[];
      checksums?: Buffer;
      sign: (signed: Buffer) => Buffer | null;
    },
  ): StoredRelease | null {
    if (this.list(input.owner, input.repo).some((r) => r.tag === input.tag)) return null;
    const checksums = input.checksums ?? Buffer.from(input.files.map((f) => `${createHash("sha256").update(f.content).digest("hex")}  ${f.name}\n`).join(""));
    const signature = input.sign(signedText(input.tag, checksums));
    const files = [...input.files, { name: CHECKSUMS_NAME, content: checksums }, ...(signature ? [{ name: SIGNATURE_NAME, content: signature }] : [])];
    const release: StoredRelease = {
      id: this.nextId++,
      owner: input.owner,
      repo: input.repo,
      tag: input.tag,
      name: input.name,
      body: input.body,
      prerelease: input.prerelease,
      publishedAt: new Date().toISOString().replace(/\.\d{3}Z$/, "Z"),
      assets: files.map((f) => ({ id: this.nextId++, name: f.name, size: f.content.length, contentType: contentTypeOf(f.name) })),
    };
    // Written into a temporary directory and renamed, so a crash never leaves half a release.
    const target = join(this.dir, release.owner, release.repo, String(release.id));
    const staging = `${target}.partial`;
    mkdirSync(staging, { recursive: true });
    for (const f of files) writeFileSync(join(staging, f.name), f.content);
    writeFileSync(join(staging, "release.json"), JSON.stringify(release, null, 2));
    renameSync(staging, target);
    this.releases.push(release);
    return release;
  }
}
