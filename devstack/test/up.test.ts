import { after, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DEVSTACK, down, postIdp, run, upDetached } from "./detached.js";
import { childPids, isAlive, stillRunningAfter } from "./processes.js";

const dir = mkdtempSync(join(tmpdir(), "devstack-up-"));
const envFile = join(dir, "env");
const KEYS = ["API_BASE_URL", "AUTH0_DOMAIN", "AUTH0_CLIENT_ID", "AUTH0_AUDIENCE", "TARNWICK_CA_BUNDLE", "TARNWICK_RELEASE_API_URL", "TARNWICK_RELEASE_PUBLIC_KEY", "DEVSTACK_ADMIN_SECRET", "DEVSTACK_PID"];

let pid = 0;
let storagePids: number[] = [];
after(() => {
  // Only if a test failed: never leave a background stack behind.
  for (const p of [pid, ...storagePids]) if (p && isAlive(p)) process.kill(p, "SIGKILL");
  rmSync(dir, { recursive: true, force: true });
});

it("up --detach starts every part and down stops it", { timeout: 60_000 }, async () => {
  const { stdout, env } = await upDetached(dir, envFile, ["--storage", "s3rver"], 45_000);
  assert.deepEqual(Object.keys(env), KEYS);
  assert.ok(stdout.includes(`DEVSTACK_PID=${env.DEVSTACK_PID}`));
  assert.match(env.AUTH0_CLIENT_ID!, /^[A-Za-z0-9]{32}$/);
  assert.match(env.DEVSTACK_ADMIN_SECRET!, /^[0-9a-f]{64,}$/);
  assert.ok(!readFileSync(join(dir, "devstack.log"), "utf8").includes(env.DEVSTACK_ADMIN_SECRET!), "the log must not hold the admin secret");
  pid = Number(env.DEVSTACK_PID);
  assert.ok(isAlive(pid));

  assert.equal((await fetch(`${env.API_BASE_URL}/up`)).status, 200);
  assert.equal((await fetch(`${env.TARNWICK_RELEASE_API_URL}/repos/x/y/releases/latest`)).status, 404);
  const form = new URLSearchParams({ client_id: env.AUTH0_CLIENT_ID!, scope: "openid profile email" }).toString();
  const code = await postIdp(env, "/oauth/device/code", form, { "content-type": "application/x-www-form-urlencoded" });
  assert.equal(code.status, 200);
  assert.match(String(code.json.user_code), /^[A-Z]{4}-[A-Z]{4}$/);

  await down(envFile);
  assert.equal(isAlive(pid), false);
  assert.equal(existsSync(envFile), false);
  // Stopping keeps the data.
  assert.ok(existsSync(join(dir, "service.db")));
});

it("a devstack killed with SIGKILL takes its storage server with it", { timeout: 60_000 }, async () => {
  const { env } = await upDetached(dir, envFile, ["--storage", "s3rver"], 45_000);
  pid = Number(env.DEVSTACK_PID);
  storagePids = childPids(pid, /^node$/);
  assert.equal(storagePids.length, 1, "s3rver");
  process.kill(pid, "SIGKILL");
  assert.deepEqual(await stillRunningAfter([pid, ...storagePids], 3000), []);
});

it("refuses an unknown storage kind, naming the available ones", async () => {
  await assert.rejects(run(join(DEVSTACK, "up"), ["--storage", "minio", "--data", dir, "--env-file", envFile], { timeout: 20_000 }), (err: { stderr: string }) => {
    assert.match(err.stderr, /unknown storage kind "minio"; available: s3rver, radosgw/);
    return true;
  });
});

it("refuses a credential lifetime that is not a whole number of seconds", async () => {
  for (const value of ["0", "1.5", "two"]) {
    const env = { ...process.env, DEVSTACK_CREDENTIAL_SECONDS: value };
    await assert.rejects(run(join(DEVSTACK, "up"), ["--detach", "--storage", "s3rver", "--data", dir, "--env-file", envFile], { timeout: 20_000, env }), (err: { stderr: string }) => {
      assert.match(err.stderr, new RegExp(`DEVSTACK_CREDENTIAL_SECONDS must be a whole number of seconds from 1 up, got "${value}"`));
      return true;
    });
  }
});
