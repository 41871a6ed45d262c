import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { s3Request } from "../src/s3sign.js";
import { cephSkip, errorCode } from "./ceph.js";
import { accessToken, down, type Env, upDetached } from "./detached.js";
import { isAlive } from "./processes.js";

// DEVSTACK_CREDENTIAL_SECONDS with either storage: temporary credentials that live two seconds,
// refused once expired as S3 refuses them.
for (const [storage, skip] of [["s3rver", false], ["radosgw", cephSkip]] as const) {
  describe(`up with short-lived storage credentials (${storage})`, { skip, timeout: 120_000 }, () => {
    const dir = mkdtempSync(join(tmpdir(), "devstack-short-credentials-"));
    const envFile = join(dir, "env");
    let env: Env;

    before(async () => {
      ({ env } = await upDetached(dir, envFile, ["--storage", storage], 90_000, { DEVSTACK_CREDENTIAL_SECONDS: "2" }));
    });
    after(async () => {
      if (env && isAlive(Number(env.DEVSTACK_PID))) await down(envFile);
      rmSync(dir, { recursive: true, force: true });
    });

    it("credentials work at once and get 400 ExpiredToken after their two seconds", async () => {
      const bearer = await accessToken(env, "demo@tarnwick.test");
      const projects = await fetch(`${env.API_BASE_URL}/projects`, { headers: { authorization: `Bearer ${bearer}` } });
      const projectId = ((await projects.json()) as { id: string }[])[0]!.id;
      const credentials = async () => {
        const res = await fetch(`${env.API_BASE_URL}/projects/${projectId}/s3_credentials`, {
          method: "POST",
          headers: { authorization: `Bearer ${bearer}`, "content-type": "application/json" },
          body: JSON.stringify({ duration_seconds: 3600 }),
        });
        assert.equal(res.status, 200);
        const c = (await res.json()) as Record<string, string>;
        const target = { endpoint: c.endpoint!, region: c.region!, accessKeyId: c.access_key_id!, secretAccessKey: c.secret_access_key!, sessionToken: c.session_token! };
        return { target, expiresAt: Date.parse(c.expiration!), path: `/${c.bucket}/${c.key_prefix}probe.txt` };
      };

      const { target, expiresAt, path } = await credentials();
      const left = (expiresAt - Date.now()) / 1000;
      assert.ok(left > 0 && left <= 2, `expires in ${left} s`);
      const put = await s3Request(target, "PUT", path, { body: Buffer.from("hello") });
      assert.equal(put.status, 200, await put.text());
      assert.equal(await (await s3Request(target, "GET", path)).text(), "hello");

      await sleep(expiresAt - Date.now() + 200);
      for (const method of ["GET", "PUT"]) {
        const res = await s3Request(target, method, path, method === "PUT" ? { body: Buffer.from("late") } : {});
        assert.deepEqual([res.status, await errorCode(res)], [400, "ExpiredToken"], method);
      }
      const fresh = await credentials();
      assert.equal(await (await s3Request(fresh.target, "GET", path)).text(), "hello", "new credentials work, and the late PUT changed nothing");
    });
  });
}
