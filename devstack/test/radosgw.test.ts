import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { s3Request } from "../src/s3sign.js";
import type { Storage } from "../src/storage/index.js";
import { createSessionCredentials, missingCephBinaries, startRadosgw } from "../src/storage/radosgw.js";
import { isAlive } from "./processes.js";

const missing = missingCephBinaries();
const skip = missing.length
  ? `Ceph is not installed (missing ${missing.join(", ")}); apt-get install ceph-mon ceph-osd ceph-common radosgw`
  : false;

// s3Request sends only the headers it signs; Range and the session token go out unsigned, as S3 allows.
async function withHeaders(extra: Record<string, string>, send: () => Promise<Response>): Promise<Response> {
  const realFetch = globalThis.fetch;
  globalThis.fetch = (input, init) => realFetch(input, { ...init, headers: { ...(init?.headers as Record<string, string>), ...extra } });
  try {
    return await send();
  } finally {
    globalThis.fetch = realFetch;
  }
}

const errorCode = async (res: Response) => /<Code>([^<]*)<\/Code>/.exec(await res.text())?.[1];

// This process's Ceph children, found in /proc: radosgw writes no pid file in the foreground.
function cephChildPids(): number[] {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
        const comm = /\((.*)\)/s.exec(stat)![1]!;
        return /^(ceph-mon|ceph-osd|radosgw)$/.test(comm) && stat.replace(/^.*\) /s, "").split(" ")[1] === String(process.pid);
      } catch {
        return false; // gone meanwhile
      }
    })
    .map(Number);
}

async function assertAllGone(pids: number[]): Promise<void> {
  for (let i = 0; i < 20 && pids.some(isAlive); i++) await sleep(100);
  assert.deepEqual(pids.filter(isAlive), [], "every daemon has exited");
}

describe("radosgw storage", { skip, timeout: 60_000 }, () => {
  const dir = mkdtempSync(join(tmpdir(), "devstack-radosgw-"));
  const dataDir = join(dir, "storage");
  let storage: Storage;
  const body = Buffer.from("abcdefghijklmnopqrstuvwxyz");

  before(async () => {
    storage = await startRadosgw({ dataDir, port: 0 });
  });
  after(async () => {
    await storage?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  it("stores an object and serves byte ranges as S3 does", async () => {
    assert.equal((await s3Request(storage, "PUT", "/tarnwick-test")).status, 200);
    assert.equal((await s3Request(storage, "PUT", "/tarnwick-test/projects/p1/a b.txt", {}, body)).status, 200);
    // s3rver gets the first two wrong.
    for (const [range, expected, contentRange] of [
      ["bytes=0-0", "a", "bytes 0-0/26"],
      ["bytes=-10", "qrstuvwxyz", "bytes 16-25/26"],
      ["bytes=3-5", "def", "bytes 3-5/26"],
    ]) {
      const res = await withHeaders({ range: range! }, () => s3Request(storage, "GET", "/tarnwick-test/projects/p1/a b.txt"));
      assert.equal(res.status, 206, range);
      assert.equal(res.headers.get("content-range"), contentRange);
      assert.equal(await res.text(), expected, range);
    }
  });

  it("refuses requests it cannot authenticate", async () => {
    const path = "/tarnwick-test/projects/p1/a b.txt";
    assert.equal(await errorCode(await s3Request({ ...storage, secretAccessKey: "wrong" }, "GET", path)), "SignatureDoesNotMatch");
    assert.equal(await errorCode(await s3Request({ ...storage, accessKeyId: "NOSUCHKEY0000000000" }, "GET", path)), "InvalidAccessKeyId");
    assert.equal((await fetch(`${storage.endpoint}${encodeURI(path)}`)).status, 403);
  });

  it("close stops every daemon; a restart keeps the data and can issue session credentials", { timeout: 40_000 }, async () => {
    const pids = cephChildPids();
    assert.equal(pids.length, 3, "monitor, OSD and gateway");
    await storage.close();
    await assertAllGone(pids);
    assert.ok(existsSync(join(dataDir, "osd", "0", "block")), "the data directory is kept");

    storage = await startRadosgw({ dataDir, port: 0, sessionTokens: true });
    const session = await createSessionCredentials(storage, 900);
    const ttl = (Date.parse(session.expiration) - Date.now()) / 1000;
    assert.ok(ttl > 880 && ttl <= 900, `expires in ${ttl} s`);
    const temporary = { ...storage, accessKeyId: session.accessKeyId, secretAccessKey: session.secretAccessKey };
    const get = (token?: string) => withHeaders(token ? { "x-amz-security-token": token } : {}, () => s3Request(temporary, "GET", "/tarnwick-test/projects/p1/a b.txt"));
    const ok = await get(session.sessionToken);
    assert.equal(ok.status, 200);
    assert.equal(await ok.text(), body.toString(), "the object survived the restart");
    assert.equal((await get()).status, 403);
    assert.equal((await get(session.sessionToken.slice(0, -8) + "AAAAAAA=")).status, 403);
    await assert.rejects(createSessionCredentials(storage, 60), /GetSessionToken answered 400/);

    const restarted = cephChildPids();
    await storage.close();
    await assertAllGone(restarted);
  });
});
