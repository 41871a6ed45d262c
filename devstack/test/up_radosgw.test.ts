import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { s3Request } from "../src/s3sign.js";
import { CEPH_DAEMONS, cephSkip, errorCode } from "./ceph.js";
import { accessToken, down, type Env, upDetached } from "./detached.js";
import { childPids, isAlive, stillRunningAfter } from "./processes.js";

// The stack as `make run` starts it: no --storage, so the gateway, with session tokens on.
describe("up with the default storage", { skip: cephSkip, timeout: 120_000 }, () => {
  const dir = mkdtempSync(join(tmpdir(), "devstack-up-radosgw-"));
  const envFile = join(dir, "env");
  let env: Env;
  let bearer: string;
  let projectId: string;
  let daemons: number[] = [];

  const credentials = async (body: unknown) => {
    const res = await fetch(`${env.API_BASE_URL}/projects/${projectId}/s3_credentials`, {
      method: "POST",
      headers: { authorization: `Bearer ${bearer}`, "content-type": "application/json" },
      body: JSON.stringify(body),
      signal: AbortSignal.timeout(10_000),
    });
    assert.equal(res.status, 200);
    return (await res.json()) as Record<string, string>;
  };

  before(async () => {
    ({ env } = await upDetached(dir, envFile, [], 90_000));
    bearer = await accessToken(env, "demo@tarnwick.test");
    const projects = await fetch(`${env.API_BASE_URL}/projects`, { headers: { authorization: `Bearer ${bearer}` } });
    projectId = ((await projects.json()) as { id: string }[])[0]!.id;
  });
  after(async () => {
    if (env && isAlive(Number(env.DEVSTACK_PID))) await down(envFile);
    // Only if the SIGKILL test failed: never leave a daemon behind.
    for (const pid of daemons) if (isAlive(pid)) process.kill(pid, "SIGKILL");
    rmSync(dir, { recursive: true, force: true });
  });

  it("hands out the gateway's temporary credentials, good only with their session token", async () => {
    const asked = Date.now();
    const c = await credentials({ duration_seconds: 1800 });
    const lifetime = (Date.parse(c.expiration!) - asked) / 1000;
    assert.ok(lifetime > 1795 && lifetime < 1810, `expires in ${lifetime} s`);
    assert.notEqual(c.access_key_id, "DEVSTACKRADOSGW00001", "not the gateway user's own keys");

    const target = { endpoint: c.endpoint!, region: c.region!, accessKeyId: c.access_key_id!, secretAccessKey: c.secret_access_key!, sessionToken: c.session_token! };
    const path = `/${c.bucket}/${c.key_prefix}probe.txt`;
    const put = await s3Request(target, "PUT", path, { body: Buffer.from("hello") });
    assert.equal(put.status, 200, await put.text());
    assert.equal(await (await s3Request(target, "GET", path)).text(), "hello");

    // Ceph answers a token it cannot unseal with 400 InvalidArgument where S3 says 400 InvalidToken.
    const token = target.sessionToken;
    for (const [what, sessionToken, status, code] of [
      ["no token", undefined, 403, "AccessDenied"],
      ["a token with its first character changed", (token[0] === "A" ? "B" : "A") + token.slice(1), 400, "InvalidArgument"],
      ["a token with its end replaced", token.slice(0, -8) + "AAAAAAA=", 403, "AccessDenied"],
    ] as const) {
      const res = await s3Request({ ...target, sessionToken }, "GET", path);
      assert.deepEqual([res.status, await errorCode(res)], [status, code], what);
    }
  });

  it("asks the gateway for no less than the 900 s it accepts", async () => {
    const asked = Date.now();
    const c = await credentials({ duration_seconds: 60 });
    const lifetime = (Date.parse(c.expiration!) - asked) / 1000;
    assert.ok(lifetime > 895 && lifetime < 910, `expires in ${lifetime} s`);
  });

  it("a devstack killed with SIGKILL takes the Ceph daemons with it", async () => {
    const pid = Number(env.DEVSTACK_PID);
    daemons = childPids(pid, CEPH_DAEMONS);
    assert.equal(daemons.length, 3, "monitor, OSD and gateway");
    process.kill(pid, "SIGKILL");
    assert.deepEqual(await stillRunningAfter([pid, ...daemons], 5000), []);
  });
});
