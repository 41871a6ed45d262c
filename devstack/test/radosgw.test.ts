import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { s3Request } from "../src/s3sign.js";
import type { Storage } from "../src/storage/index.js";
import { createSessionCredentials, startRadosgw } from "../src/storage/radosgw.js";
import { CEPH_DAEMONS, cephSkip, errorCode } from "./ceph.js";
import { childPids, stillRunningAfter } from "./processes.js";

const cephChildPids = () => childPids(process.pid, CEPH_DAEMONS);

describe("radosgw storage", { skip: cephSkip, timeout: 60_000 }, () => {
  const dir = mkdtempSync(join(tmpdir(), "devstack-radosgw-"));
  const dataDir = join(dir, "storage");
  let storage: Storage;
  const body = Buffer.from("abcdefghijklmnopqrstuvwxyz");
  const path = "/tarnwick-test/projects/p1/a b.txt";

  before(async () => {
    storage = await startRadosgw({ dataDir, port: 0 });
  });
  after(async () => {
    await storage?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  it("stores an object and serves byte ranges as S3 does", async () => {
    assert.equal((await s3Request(storage, "PUT", "/tarnwick-test")).status, 200);
    assert.equal((await s3Request(storage, "PUT", path, { body })).status, 200);
    // s3rver gets the first two wrong.
    for (const [range, expected, contentRange] of [
      ["bytes=0-0", "a", "bytes 0-0/26"],
      ["bytes=-10", "qrstuvwxyz", "bytes 16-25/26"],
      ["bytes=3-5", "def", "bytes 3-5/26"],
    ]) {
      const res = await s3Request(storage, "GET", path, { headers: { Range: range! } });
      assert.equal(res.status, 206, range);
      assert.equal(res.headers.get("content-range"), contentRange);
      assert.equal(await res.text(), expected, range);
    }
  });

  it("refuses requests it cannot authenticate", async () => {
    assert.equal(await errorCode(await s3Request({ ...storage, secretAccessKey: "wrong" }, "GET", path)), "SignatureDoesNotMatch");
    assert.equal(await errorCode(await s3Request({ ...storage, accessKeyId: "NOSUCHKEY0000000000" }, "GET", path)), "InvalidAccessKeyId");
    assert.equal((await fetch(`${storage.endpoint}${encodeURI(path)}`)).status, 403);
  });

  it("without session tokens, ignores a session token it never issued", async () => {
    assert.equal((await s3Request({ ...storage, sessionToken: "never-issued" }, "GET", path)).status, 200);
  });

  it("close stops every daemon; a restart keeps the data and can issue session credentials", { timeout: 40_000 }, async () => {
    const pids = cephChildPids();
    assert.equal(pids.length, 3, "monitor, OSD and gateway");
    await storage.close();
    assert.deepEqual(await stillRunningAfter(pids, 2000), [], "every daemon has exited");
    assert.ok(existsSync(join(dataDir, "osd", "0", "block")), "the data directory is kept");

    storage = await startRadosgw({ dataDir, port: 0, sessionTokens: true });
    const session = await createSessionCredentials(storage, 900);
    const ttl = (Date.parse(session.expiration) - Date.now()) / 1000;
    assert.ok(ttl > 880 && ttl <= 900, `expires in ${ttl} s`);
    const temporary = { ...storage, accessKeyId: session.accessKeyId, secretAccessKey: session.secretAccessKey };
    const get = (sessionToken?: string) => s3Request({ ...temporary, sessionToken }, "GET", path);
    const ok = await get(session.sessionToken);
    assert.equal(ok.status, 200);
    assert.equal(await ok.text(), body.toString(), "the object survived the restart");
    assert.equal((await get()).status, 403);
    assert.equal((await get(session.sessionToken.slice(0, -8) + "AAAAAAA=")).status, 403);
    await assert.rejects(createSessionCredentials(storage, 60), /GetSessionToken answered 400/);
    // With session tokens on, a token it never issued is refused, even with the user's own keys.
    const own = await s3Request({ ...storage, sessionToken: "never-issued" }, "GET", path);
    assert.deepEqual([own.status, await errorCode(own)], [400, "InvalidArgument"]);

    const restarted = cephChildPids();
    await storage.close();
    assert.deepEqual(await stillRunningAfter(restarted, 2000), [], "every daemon has exited");
  });
});
