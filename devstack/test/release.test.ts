import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHash, createPublicKey, generateKeyPairSync, sign, verify } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startReleaseHost, type ReleaseHost } from "../src/release/server.js";
import { signedText } from "../src/release/store.js";

const SECRET = "c".repeat(64);
const binary = Buffer.from([0, 1, 2, 255, 254, 10, 13]);

let dir: string;
let host: ReleaseHost;

interface Asset { name: string; size: number; browser_download_url: string; content_type: string; url: string }
interface Release { tag_name: string; prerelease: boolean; draft: boolean; published_at: string; html_url: string; assets: Asset[] }

const get = (path: string, headers: Record<string, string> = {}) => fetch(`${host.url}${path}`, { headers, signal: AbortSignal.timeout(5000) });

function publish(body: unknown, secret = SECRET) {
  return fetch(`${host.url}/admin/releases`, {
    method: "POST",
    headers: { "content-type": "application/json", "x-devstack-admin": secret },
    body: JSON.stringify(body),
    signal: AbortSignal.timeout(5000),
  });
}

const release = (tag: string, extra: Record<string, unknown> = {}) => ({
  owner: "acme",
  repo: "tarnwick",
  tag,
  files: [{ name: "tarnwick_linux_amd64.tar.gz", content_base64: binary.toString("base64") }, { name: "notes.txt", content_base64: Buffer.from(tag).toString("base64") }],
  ...extra,
});

// The run's public key as Node takes it: the 32 raw bytes behind the fixed SPKI prefix of Ed25519.
const hostKey = () => createPublicKey({ key: Buffer.concat([Buffer.from("302a300506032b6570032100", "hex"), Buffer.from(host.publicKey, "base64")]), format: "der", type: "spki" });

before(async () => {
  dir = mkdtempSync(join(tmpdir(), "devstack-release-"));
  host = await startReleaseHost({ port: 0, dataDir: dir, adminSecret: SECRET });
});

after(async () => {
  await host.close();
  rmSync(dir, { recursive: true, force: true });
});

describe("release host", () => {
  it("answers 404 Not Found before anything is published", async () => {
    for (const path of ["/repos/acme/tarnwick/releases/latest", "/repos/acme/tarnwick/releases/assets/1", "/acme/tarnwick/releases/download/v1/x", "/nothing"]) {
      const answer = await get(path);
      assert.equal(answer.status, 404, path);
      assert.equal(((await answer.json()) as { message: string }).message, "Not Found");
    }
    assert.deepEqual(await (await get("/repos/acme/tarnwick/releases")).json(), []);
  });

  it("refuses publishing without the secret, with bad names, or a repeated tag", async () => {
    assert.equal((await publish(release("v1.0.0"), "")).status, 401);
    for (const bad of [
      release("../x"),
      { ...release("v1.0.0"), files: [{ name: "checksums.txt", content_base64: "" }] },
      { ...release("v1.0.0"), files: [{ name: "checksums.txt.sig", content_base64: "" }] },
      { ...release("v1.0.0"), files: [] },
      release("v1.0.0", { checksums_base64: "not base64!" }),
      release("v1.0.0", { unsigned: "yes" }),
      release("v1.0.0", { unsigned: true, signature_base64: "AAAA" }),
    ]) {
      assert.equal((await publish(bad)).status, 422);
    }
    assert.equal((await publish(release("v1.0.0"))).status, 201);
    assert.equal((await publish(release("v1.0.0"))).status, 422);
  });

  it("serves latest, list, assets and matching checksums", async () => {
    assert.equal((await publish(release("v1.1.0", { body: "Faster downloads" }))).status, 201);
    assert.equal((await publish(release("v1.2.0-beta.1", { prerelease: true }))).status, 201);

    const list = (await (await get("/repos/acme/tarnwick/releases")).json()) as Release[];
    assert.deepEqual(list.map((r) => r.tag_name), ["v1.2.0-beta.1", "v1.1.0", "v1.0.0"]);

    const latest = (await (await get("/repos/acme/tarnwick/releases/latest")).json()) as Release & { body: string };
    assert.equal(latest.tag_name, "v1.1.0");
    assert.equal(latest.body, "Faster downloads");
    assert.equal(latest.draft, false);
    assert.ok(!Number.isNaN(Date.parse(latest.published_at)));
    assert.deepEqual(latest.assets.map((a) => a.name), ["tarnwick_linux_amd64.tar.gz", "notes.txt", "checksums.txt", "checksums.txt.sig"]);

    const byName = new Map(latest.assets.map((a) => [a.name, a]));
    const checksums = await (await fetch(byName.get("checksums.txt")!.browser_download_url)).text();
    // Signed over the tag and its exact bytes with the run's key, which the host names as 32 raw
    // bytes: under another tag the same signature does not hold.
    const signature = Buffer.from(await (await fetch(byName.get("checksums.txt.sig")!.browser_download_url)).arrayBuffer());
    assert.equal(signature.length, 64);
    assert.ok(verify(null, signedText("v1.1.0", Buffer.from(checksums)), hostKey(), signature));
    assert.ok(!verify(null, signedText("v1.1.0", Buffer.from(checksums + " ")), hostKey(), signature));
    assert.ok(!verify(null, signedText("v1.2.0", Buffer.from(checksums)), hostKey(), signature));
    assert.ok(!verify(null, Buffer.from(checksums), hostKey(), signature));
    const lines = checksums.trimEnd().split("\n");
    assert.equal(lines.length, 2);
    for (const line of lines) {
      const [digest, name] = line.split("  ") as [string, string];
      assert.match(digest, /^[0-9a-f]{64}$/);
      const asset = byName.get(name)!;
      const bytes = Buffer.from(await (await fetch(asset.browser_download_url)).arrayBuffer());
      assert.equal(bytes.length, asset.size);
      assert.equal(createHash("sha256").update(bytes).digest("hex"), digest);
    }
    const archive = byName.get("tarnwick_linux_amd64.tar.gz")!;
    assert.equal(archive.content_type, "application/gzip");
    assert.deepEqual(Buffer.from(await (await fetch(archive.browser_download_url)).arrayBuffer()), binary);
    // The API asset URL gives metadata, or the bytes when asked for octet-stream.
    assert.equal(((await (await fetch(archive.url)).json()) as Asset).name, archive.name);
    assert.deepEqual(Buffer.from(await (await fetch(archive.url, { headers: { accept: "application/octet-stream" } })).arrayBuffer()), binary);
  });

  it("publishes a publisher's own checksums.txt and signature, or none, for tests of refusals", async () => {
    const crlf = Buffer.from(`${"a".repeat(64)}  tarnwick_linux_amd64.tar.gz\r\n`);
    const other = generateKeyPairSync("ed25519").privateKey;
    const cases = [
      { tag: "v2.0.0", extra: { checksums_base64: crlf.toString("base64") }, checksums: crlf, signedBy: "host" },
      { tag: "v2.0.1", extra: { signature_base64: sign(null, crlf, other).toString("base64"), checksums_base64: crlf.toString("base64") }, checksums: crlf, signedBy: "other" },
      { tag: "v2.0.2", extra: { unsigned: true }, checksums: null, signedBy: "none" },
    ];
    for (const c of cases) {
      const published = (await (await publish(release(c.tag, { ...c.extra, repo: "refusals" }))).json()) as Release;
      const byName = new Map(published.assets.map((a) => [a.name, a]));
      const checksums = Buffer.from(await (await fetch(byName.get("checksums.txt")!.browser_download_url)).arrayBuffer());
      if (c.checksums) assert.deepEqual(checksums, c.checksums, c.tag);
      const sig = byName.get("checksums.txt.sig");
      assert.equal(sig === undefined, c.signedBy === "none", c.tag);
      if (sig) {
        const bytes = Buffer.from(await (await fetch(sig.browser_download_url)).arrayBuffer());
        assert.equal(verify(null, signedText(c.tag, checksums), hostKey(), bytes), c.signedBy === "host", c.tag);
      }
    }
  });

  it("counts the requests per path for the admin", async () => {
    const before = (await (await get("/admin/requests", { "x-devstack-admin": SECRET })).json()) as Record<string, number>;
    await get("/repos/acme/counted/releases");
    await get("/repos/acme/counted/releases");
    const after = (await (await get("/admin/requests", { "x-devstack-admin": SECRET })).json()) as Record<string, number>;
    assert.equal(before["/repos/acme/counted/releases"], undefined);
    assert.equal(after["/repos/acme/counted/releases"], 2);
    assert.equal((await get("/admin/requests")).status, 401);
  });

  it("keeps releases across a restart on the same data directory", async () => {
    await host.close();
    host = await startReleaseHost({ port: 0, dataDir: dir, adminSecret: SECRET });
    const latest = (await (await get("/repos/acme/tarnwick/releases/latest")).json()) as Release;
    assert.equal(latest.tag_name, "v1.1.0");
    assert.equal((await get("/repos/acme/other/releases/latest")).status, 404);
  });
});
