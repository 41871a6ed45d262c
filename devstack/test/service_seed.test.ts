import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { seedDemo } from "../src/service/index.js";
import { type Stack, startStack } from "./service.fixture.js";

const dir = mkdtempSync(join(tmpdir(), "svc-seed-"));
const dbPath = join(dir, "service.db");
let s: Stack;
before(async () => {
  seedDemo(dbPath, { demoEmail: "Demo@Example.com" });
  seedDemo(dbPath, { demoEmail: "demo@example.com" }); // a second run adds nothing
  s = await startStack({ dbPath });
});
after(async () => {
  await s.close();
  rmSync(dir, { recursive: true, force: true });
});

test("the demo user, signing in by e-mail, finds the seeded organization, projects, folders and plans", async () => {
  const profile = await s.call("token-demo", "GET", "/user/profile");
  assert.equal(profile.json.email, "demo@example.com");
  assert.equal(profile.json.name, "Demo User", "the seeded record is claimed, not duplicated");

  const orgs = (await s.call("token-demo", "GET", "/organizations")).json;
  assert.equal(orgs.length, 1);
  const members = (await s.call("token-demo", "GET", `/organizations/${orgs[0].id}/organization_users`)).json;
  assert.deepEqual(members.map((m: any) => [m.user_id, m.role]), [[profile.json.id, "admin"]]);

  const projects = (await s.call("token-demo", "GET", "/projects")).json;
  assert.equal(projects.length, 2);
  assert.deepEqual(projects.map((p: any) => p.organization_id ?? null).sort(), [null, orgs[0].id].sort());
  for (const p of projects) {
    const folders = (await s.call("token-demo", "GET", `/projects/${p.id}/folders`)).json;
    assert.ok(folders.length >= 2, p.project_name);
    for (const f of folders) if (f.depth > 1) assert.ok(folders.some((x: any) => x.id === f.parent_folder_id), f.path);
    // The buckets are made when the service starts on the seeded file.
    assert.equal((await fetch(`${s.storageUrl}/${p.s3_bucket}`, { method: "HEAD" })).status, 200);
  }

  const plans = (await s.call("token-demo", "GET", "/payment/plans")).json;
  assert.ok(plans.length >= 3);
  assert.equal((await s.call("token-bob", "GET", "/projects")).json.length, 0, "nobody else sees the demo data");
});

test("seeding a running service: the bucket is made when credentials are first asked for", async () => {
  const bucket = (await s.call("token-demo", "GET", "/projects")).json[0].s3_bucket;
  seedDemo(dbPath, { demoEmail: "carol@example.com" });
  const project = (await s.call("token-carol", "GET", "/projects")).json.find((p: any) => !p.organization_id);
  assert.notEqual(project.s3_bucket, bucket);
  assert.equal((await fetch(`${s.storageUrl}/${project.s3_bucket}`, { method: "HEAD" })).status, 404);
  assert.equal((await s.call("token-carol", "POST", `/projects/${project.id}/s3_credentials`, { duration_seconds: 60 })).status, 200);
  assert.equal((await fetch(`${s.storageUrl}/${project.s3_bucket}`, { method: "HEAD" })).status, 200);
});
