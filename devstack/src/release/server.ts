// HTTP stand-in for GitHub's releases API and its asset downloads.
import { generateKeyPairSync, sign } from "node:crypto";
import { createReadStream } from "node:fs";
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import { closeServer, guard, HttpError, isAdmin, listen, readJsonObject, sendJson } from "../idp/http.js";
import { RESERVED_NAMES, ReleaseStore, validName, type StoredAsset, type StoredRelease } from "./store.js";

// Release files are executables and archives; base64 in JSON adds a third.
const MAX_PUBLISH_BYTES = 512 * 1024 * 1024;
const NOT_FOUND = { message: "Not Found", documentation_url: "https://docs.github.com/rest" };

export interface ReleaseHostOptions {
  port: number;
  dataDir: string;
  adminSecret: string;
}

export interface ReleaseHost {
  url: string;
  /** The Ed25519 key that checks this run's signatures: its 32 raw bytes in base64. */
  publicKey: string;
  close(): Promise<void>;
}

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

export async function startReleaseHost(options: ReleaseHostOptions): Promise<ReleaseHost> {
  const store = new ReleaseStore(options.dataDir);
  let base = "";
  // A key per run, as a maintainer's key signs every real release; the program is told the public
  // half through the env file.
  const keys = generateKeyPairSync("ed25519");
  const publicKey = keys.publicKey.export({ format: "der", type: "spki" }).subarray(-32).toString("base64");
  // Requests per path (admin routes aside), so tests can see how often the program asked.
  const requests = new Map<string, number>();

  function assetJson(release: StoredRelease, asset: StoredAsset) {
    return {
      id: asset.id,
      url: `${base}/repos/${release.owner}/${release.repo}/releases/assets/${asset.id}`,
      name: asset.name,
      label: "",
      state: "uploaded",
      content_type: asset.contentType,
      size: asset.size,
      created_at: release.publishedAt,
      updated_at: release.publishedAt,
      browser_download_url: `${base}/${release.owner}/${release.repo}/releases/download/${release.tag}/${asset.name}`,
    };
  }

  function releaseJson(release: StoredRelease) {
    return {
      id: release.id,
      url: `${base}/repos/${release.owner}/${release.repo}/releases/${release.id}`,
      html_url: `${base}/${release.owner}/${release.repo}/releases/tag/${release.tag}`,
      tag_name: release.tag,
      name: release.name,
      body: release.body,
      draft: false,
      prerelease: release.prerelease,
      created_at: release.publishedAt,
      published_at: release.publishedAt,
      assets: release.assets.map((asset) => assetJson(release, asset)),
    };
  }

  function sendAsset(res: ServerResponse, release: StoredRelease, asset: StoredAsset): void {
    res.writeHead(200, {
      "content-type": asset.contentType,
      "content-length": asset.size,
      "content-disposition": `attachment; filename=${asset.name}`,
    });
    createReadStream(store.assetPath(release, asset)).on("error", () => res.destroy()).pipe(res);
  }

  async function publish(req: IncomingMessage, res: ServerResponse): Promise<void> {
    if (!isAdmin(req, options.adminSecret)) throw new HttpError(401, { message: "Requires the X-Devstack-Admin header" });
    const body = await readJsonObject(req, MAX_PUBLISH_BYTES);
    const { owner, repo, tag } = body;
    if (!validName(owner) || !validName(repo) || !validName(tag)) throw new HttpError(422, { message: "owner, repo and tag must be plain names" });
    if (!Array.isArray(body.files) || body.files.length === 0) throw new HttpError(422, { message: "files must be a non-empty list" });
    const files = body.files.map((file: unknown) => {
      const { name, content_base64: content } = (file ?? {}) as Record<string, unknown>;
      if (!validName(name) || RESERVED_NAMES.has(name)) throw new HttpError(422, { message: `invalid or reserved file name: ${String(name)}` });
      if (typeof content !== "string" || !BASE64.test(content)) throw new HttpError(422, { message: `${name}: content_base64 must be base64` });
      return { name, content: Buffer.from(content, "base64") };
    });
    if (new Set(files.map((f) => f.name)).size !== files.length) throw new HttpError(422, { message: "file names must be unique" });
    // For tests of what the program refuses: a checksums.txt of the publisher's own, a signature of
    // the publisher's own (another key's, another file's), or none at all.
    const { checksums_base64: checksums, signature_base64: signature, unsigned } = body;
    for (const [field, value] of [["checksums_base64", checksums], ["signature_base64", signature]] as const) {
      if (value !== undefined && (typeof value !== "string" || !BASE64.test(value))) throw new HttpError(422, { message: `${field} must be base64` });
    }
    if (unsigned !== undefined && typeof unsigned !== "boolean") throw new HttpError(422, { message: "unsigned must be a boolean" });
    if (unsigned && signature !== undefined) throw new HttpError(422, { message: "unsigned and signature_base64 exclude each other" });
    const release = store.publish({
      owner,
      repo,
      tag,
      name: typeof body.name === "string" ? body.name : tag,
      body: typeof body.body === "string" ? body.body : "",
      prerelease: body.prerelease === true,
      files,
      checksums: typeof checksums === "string" ? Buffer.from(checksums, "base64") : undefined,
      sign: (bytes) => (unsigned ? null : typeof signature === "string" ? Buffer.from(signature, "base64") : sign(null, bytes, keys.privateKey)),
    });
    if (!release) throw new HttpError(422, { message: "Validation Failed", errors: [{ resource: "Release", code: "already_exists", field: "tag_name" }] });
    sendJson(res, 201, releaseJson(release));
  }

  const server = createServer(
    guard(async (req, res) => {
      const path = new URL(req.url ?? "/", "http://localhost").pathname;
      if (req.method === "POST" && path === "/admin/releases") return publish(req, res);
      if (req.method === "GET" && path === "/admin/requests") {
        if (!isAdmin(req, options.adminSecret)) throw new HttpError(401, { message: "Requires the X-Devstack-Admin header" });
        return sendJson(res, 200, Object.fromEntries(requests));
      }
      requests.set(path, (requests.get(path) ?? 0) + 1);
      if (req.method !== "GET" && req.method !== "HEAD") throw new HttpError(404, NOT_FOUND);
      const parts = path.split("/").slice(1).map(decodeURIComponent);
      if (parts[0] === "repos" && parts[3] === "releases") {
        const releases = store.list(parts[1]!, parts[2]!);
        if (parts.length === 4) return sendJson(res, 200, releases.map(releaseJson));
        if (parts.length === 5 && parts[4] === "latest") {
          // GitHub's "latest" skips pre-releases (and drafts, which this host never holds).
          const latest = releases.find((r) => !r.prerelease);
          if (latest) return sendJson(res, 200, releaseJson(latest));
        }
        if (parts.length === 6 && parts[4] === "assets") {
          for (const release of releases) {
            const asset = release.assets.find((a) => String(a.id) === parts[5]);
            if (!asset) continue;
            // As the API does: metadata by default, the bytes when asked for octet-stream.
            if (req.headers.accept?.includes("application/octet-stream")) return sendAsset(res, release, asset);
            return sendJson(res, 200, assetJson(release, asset));
          }
        }
      }
      if (parts.length === 6 && parts[2] === "releases" && parts[3] === "download") {
        const release = store.list(parts[0]!, parts[1]!).find((r) => r.tag === parts[4]);
        const asset = release?.assets.find((a) => a.name === parts[5]);
        if (release && asset) return sendAsset(res, release, asset);
      }
      throw new HttpError(404, NOT_FOUND);
    }),
  );
  const port = await listen(server, options.port);
  base = `http://127.0.0.1:${port}`;
  return { url: base, publicKey, close: () => closeServer(server) };
}
