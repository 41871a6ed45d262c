import { after, it } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { request } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { isAlive } from "./processes.js";

const run = promisify(execFile);
const DEVSTACK = join(import.meta.dirname, "..");
const dir = mkdtempSync(join(tmpdir(), "devstack-up-"));
const envFile = join(dir, "env");
const KEYS = ["API_BASE_URL", "AUTH0_DOMAIN", "AUTH0_CLIENT_ID", "AUTH0_AUDIENCE", "TARNWICK_CA_BUNDLE", "TARNWICK_RELEASE_API_URL", "DEVSTACK_ADMIN_SECRET", "DEVSTACK_PID"];

function postIdp(domain: string, ca: Buffer, path: string, body: string): Promise<{ status: number; json: Record<string, unknown> }> {
  return new Promise((resolve, reject) => {
    const req = request(`https://${domain}${path}`, { method: "POST", ca, timeout: 5000, headers: { "content-type": "application/x-www-form-urlencoded" } }, (res) => {
      let text = "";
      res.on("data", (c: Buffer) => (text += c.toString()));
      res.on("end", () => resolve({ status: res.statusCode!, json: JSON.parse(text) as Record<string, unknown> }));
    });
    req.on("timeout", () => req.destroy(new Error("timed out")));
    req.on("error", reject);
    req.end(body);
  });
}

let pid = 0;
after(() => {
  // Only if down failed: never leave a background stack behind.
  if (pid && isAlive(pid)) process.kill(pid, "SIGKILL");
  rmSync(dir, { recursive: true, force: true });
});

it("up --detach starts every part and down stops it", { timeout: 60_000 }, async () => {
  const ports = ["--api-port", "0", "--idp-port", "0", "--storage-port", "0", "--release-port", "0"];
  const started = await run(join(DEVSTACK, "up"), ["--detach", "--data", dir, "--env-file", envFile, ...ports], { timeout: 45_000 });
  const env = Object.fromEntries(readFileSync(envFile, "utf8").trim().split("\n").map((line) => line.split(/=(.*)/s).slice(0, 2) as [string, string]));
  assert.deepEqual(Object.keys(env), KEYS);
  assert.ok(started.stdout.includes(`DEVSTACK_PID=${env.DEVSTACK_PID}`));
  assert.match(env.AUTH0_CLIENT_ID!, /^[A-Za-z0-9]{32}$/);
  assert.match(env.DEVSTACK_ADMIN_SECRET!, /^[0-9a-f]{64,}$/);
  assert.ok(!readFileSync(join(dir, "devstack.log"), "utf8").includes(env.DEVSTACK_ADMIN_SECRET!), "the log must not hold the admin secret");
  pid = Number(env.DEVSTACK_PID);
  assert.ok(isAlive(pid));

  assert.equal((await fetch(`${env.API_BASE_URL}/up`)).status, 200);
  assert.equal((await fetch(`${env.TARNWICK_RELEASE_API_URL}/repos/x/y/releases/latest`)).status, 404);
  const ca = readFileSync(env.TARNWICK_CA_BUNDLE!);
  const code = await postIdp(env.AUTH0_DOMAIN!, ca, "/oauth/device/code", new URLSearchParams({ client_id: env.AUTH0_CLIENT_ID!, scope: "openid profile email" }).toString());
  assert.equal(code.status, 200);
  assert.match(String(code.json.user_code), /^[A-Z]{4}-[A-Z]{4}$/);

  await run(join(DEVSTACK, "down"), ["--env-file", envFile], { timeout: 20_000 });
  assert.equal(isAlive(pid), false);
  assert.equal(existsSync(envFile), false);
  // Stopping keeps the data.
  assert.ok(existsSync(join(dir, "service.db")));
});

it("refuses an unknown storage kind, naming the available ones", async () => {
  await assert.rejects(run(join(DEVSTACK, "up"), ["--storage", "minio", "--data", dir, "--env-file", envFile], { timeout: 20_000 }), (err: { stderr: string }) => {
    assert.match(err.stderr, /unknown storage kind "minio"; available: s3rver, radosgw/);
    return true;
  });
});
