import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { type Stack, shapeErrors, startStack } from "./service.fixture.js";

const PROJECT = {
  id: "string", project_name: "string", project_start_date: "string?", project_end_date: "string?", notes: "string?",
  created_by: "string?", status: "string?", s3_bucket: "string?", s3_region: "string?", s3_endpoint: "string?",
  organization_id: "string?", bucket_created: "boolean?", message: "string?", created_at: "time", updated_at: "time",
} as const;
const FOLDER = {
  id: "string", project_id: "string", parent_folder_id: "string?", name: "string", path: "string", depth: "int",
  size_bytes: "int", object_count: "int", created_at: "time", updated_at: "time",
} as const;
const SESSION = {
  id: "string", project_id: "string", user_id: "string?", target_path: "string?", bytes_total: "int?", objects_total: "int?",
  status: "string?", meta: "object?", started_at: "time", finished_at: "time?", created_at: "time", updated_at: "time", user: "object?",
} as const;
const CREDENTIALS = {
  access_key_id: "string", secret_access_key: "string", session_token: "string", expiration: "time", bucket: "string",
  region: "string", folder: "string", endpoint: "string", key_prefix: "string", allowed_prefix: "string", force_path_style: "boolean",
} as const;

let s: Stack;
before(async () => (s = await startStack()));
after(async () => s.close());

describe("frame", () => {
  test("/up is open, everything else wants a valid bearer token", async () => {
    assert.deepEqual(await s.call(null, "GET", "/up"), { status: 200, json: { status: "ok" } });
    for (const token of [null, "nonsense"]) {
      const r = await s.call(token, "GET", "/projects");
      assert.equal(r.status, 401);
      assert.equal(Object.keys(r.json)[0], "error");
    }
  });

  test("profile of a user made on first sight", async () => {
    const r = await s.call("token-alice", "GET", "/user/profile");
    assert.equal(r.status, 200);
    assert.equal(r.json.email, "alice@example.com");
    assert.equal(r.json.name, "Alice");
    assert.deepEqual(await s.call("token-alice", "GET", "/user/profile"), r, "the same record on the second sight");
  });

  test("bad input is a 422 with an error text, unknown paths 404", async () => {
    const cases: [string, string, unknown][] = [
      ["POST", "/projects", "{not json"],
      ["POST", "/projects", { project: { project_name: "   " } }],
      ["POST", "/projects", { project: { project_name: 12 } }],
      ["POST", "/projects", { project_name: "unwrapped" }],
      ["POST", "/projects", { project: { project_name: "x", s3_endpoint: "ftp://x" } }],
    ];
    for (const [method, path, body] of cases) {
      const r = await s.call("token-alice", method, path, body);
      assert.equal(r.status, 422, JSON.stringify(body));
      assert.equal(typeof r.json.error, "string");
    }
    assert.equal((await s.call("token-alice", "GET", "/nowhere")).status, 404);
  });
});

describe("projects, folders, upload sessions", () => {
  let project: any;
  before(async () => {
    const r = await s.call("token-alice", "POST", "/projects", {
      project: { project_name: "Spring Launch", s3_region: "eu-central-1", s3_endpoint: "https://s3.wasabisys.com", notes: "n" },
    });
    assert.equal(r.status, 201);
    project = r.json;
  });

  test("a created project has its bucket in storage and the storage server's endpoint", async () => {
    assert.deepEqual(shapeErrors(project, PROJECT), []);
    assert.equal(project.s3_endpoint, s.storageUrl);
    assert.equal(project.bucket_created, true);
    assert.match(project.s3_bucket, /^tw-user-[0-9a-f-]+-eu-central-1$/);
    const head = await fetch(`${s.storageUrl}/${project.s3_bucket}`, { method: "HEAD" });
    assert.equal(head.status, 200);
    // A second project of the same owner and region shares the bucket.
    const second = await s.call("token-alice", "POST", "/projects", { project: { project_name: "Other", s3_region: "eu-central-1" } });
    assert.equal(second.json.s3_bucket, project.s3_bucket);
    assert.equal(second.json.bucket_created, undefined);
    const list = await s.call("token-alice", "GET", "/projects");
    assert.ok(Array.isArray(list.json));
    for (const p of list.json) assert.deepEqual(shapeErrors(p, PROJECT), []);
  });

  test("another user neither sees nor reaches the project", async () => {
    const list = await s.call("token-bob", "GET", "/projects");
    assert.deepEqual(list.json, []);
    for (const path of [`/projects/${project.id}`, `/projects/${project.id}/folders`, `/projects/${project.id}/upload_sessions`]) {
      assert.equal((await s.call("token-bob", "GET", path)).status, 404, path);
    }
    assert.equal((await s.call("token-bob", "POST", `/projects/${project.id}/s3_credentials`, { duration_seconds: 60 })).status, 404);
  });

  test("folder tree: paths, lookups, renames and batches", async () => {
    const base = `/projects/${project.id}/folders`;
    const top = (await s.call("token-alice", "POST", base, { folder: { name: "My Photos" } })).json;
    assert.deepEqual(shapeErrors(top, FOLDER), []);
    assert.equal(top.path, "My_Photos");
    assert.equal(top.parent_folder_id, undefined);
    const child = (await s.call("token-alice", "POST", base, { folder: { name: "2024 Trip", parent_folder_id: top.id } })).json;
    assert.equal(child.path, "My_Photos.2024_Trip");
    assert.equal(child.depth, top.depth + 1);

    assert.equal((await s.call("token-alice", "POST", base, { folder: { name: "My Photos" } })).status, 422, "duplicate path");
    assert.equal((await s.call("token-alice", "POST", base, { folder: { name: "" } })).status, 422, "blank name");
    assert.equal((await s.call("token-alice", "POST", base, { folder: { name: "x", parent_folder_id: "nope" } })).status, 404);

    const get = async (q: string) => (await s.call("token-alice", "GET", base + q)).json.map((f: any) => f.path);
    assert.deepEqual(await get(""), ["My_Photos", "My_Photos.2024_Trip"]);
    assert.deepEqual(await get("?parent_folder_id="), ["My_Photos"]);
    assert.deepEqual(await get(`?parent_folder_id=${top.id}`), ["My_Photos.2024_Trip"]);
    assert.deepEqual(await get(`?depth=${child.depth}`), ["My_Photos.2024_Trip"]);
    assert.deepEqual(await get("?path=My_Photos"), ["My_Photos", "My_Photos.2024_Trip"]);
    assert.equal((await s.call("token-alice", "GET", `${base}/by_path?path=My_Photos.2024_Trip`)).json.id, child.id);
    assert.equal((await s.call("token-alice", "GET", `${base}/by_path?path=Nope`)).status, 404);
    assert.deepEqual((await s.call("token-alice", "GET", `${base}/${child.id}/ancestors`)).json.map((f: any) => f.id), [top.id]);
    assert.deepEqual((await s.call("token-alice", "GET", `${base}/${top.id}/descendants`)).json.map((f: any) => f.id), [child.id]);

    // Renaming moves the whole subtree; a folder cannot go into itself.
    const renamed = await s.call("token-alice", "PATCH", `${base}/${top.id}`, { folder: { name: "Pictures" } });
    assert.equal(renamed.json.path, "Pictures");
    assert.equal((await s.call("token-alice", "GET", `${base}/${child.id}`)).json.path, "Pictures.2024_Trip");
    assert.equal((await s.call("token-alice", "PATCH", `${base}/${top.id}`, { folder: { parent_folder_id: child.id } })).status, 422);
    const stats = await s.call("token-alice", "PATCH", `${base}/${child.id}`, { folder: { size_bytes: 0, object_count: 3 } });
    assert.equal(stats.json.object_count, 3);
    assert.equal((await s.call("token-alice", "PATCH", `${base}/${child.id}`, { folder: { size_bytes: "1" } })).status, 422);

    const batch = await s.call("token-alice", "POST", `${base}/batch_create`, { folders: ["a/b c", "Pictures", "a.b_c.d"] });
    assert.deepEqual(batch.json.created_folders.map((f: any) => f.path), ["a", "a.b_c", "a.b_c.d"]);
    assert.equal(batch.json.created_count, 3);
    assert.equal(batch.json.existing_count, 1);
    const check = await s.call("token-alice", "POST", `${base}/batch_check_existence`, { paths: ["a.b_c", "zzz"] });
    assert.deepEqual(check.json.existing_folders.map((f: any) => f.path), ["a.b_c"]);
    const upd = await s.call("token-alice", "PATCH", `${base}/batch_update_stats`, {
      updates: [{ folder_id: top.id, size_bytes: 10, object_count: 2 }, { folder_id: "missing", size_bytes: 1, object_count: 1 }],
    });
    assert.equal(upd.json.successful, 1);
    assert.equal(upd.json.failed.length, 1);
    assert.equal((await s.call("token-alice", "GET", `${base}/${top.id}`)).json.size_bytes, 10);

    assert.equal((await s.call("token-alice", "DELETE", `${base}/${top.id}`)).status, 204);
    assert.equal((await s.call("token-alice", "GET", `${base}/${child.id}`)).status, 404, "children go with their parent");
  });

  test("upload sessions: create, finish once, filter by status", async () => {
    const base = `/projects/${project.id}/upload_sessions`;
    const made = await s.call("token-alice", "POST", base, {
      upload_session: { target_path: "My_Photos", bytes_total: 2048, objects_total: 2, meta: { source: "test" } },
    });
    assert.equal(made.status, 201);
    assert.deepEqual(shapeErrors(made.json, SESSION), []);
    assert.equal(made.json.finished_at, undefined);
    const done = await s.call("token-alice", "PATCH", `${base}/${made.json.id}`, { upload_session: { status: "completed" } });
    assert.equal(done.json.status, "completed");
    assert.deepEqual(shapeErrors(done.json, SESSION), []);
    assert.ok(done.json.finished_at);
    assert.equal((await s.call("token-alice", "PATCH", `${base}/${made.json.id}`, { upload_session: { status: "failed" } })).status, 422);
    assert.equal((await s.call("token-alice", "PATCH", `${base}/${made.json.id}`, { upload_session: { status: "bogus" } })).status, 422);
    const other = await s.call("token-alice", "POST", base, { upload_session: {} });
    assert.equal(other.json.bytes_total, undefined, "zero totals are left out");
    const completed = await s.call("token-alice", "GET", `${base}?status=completed`);
    assert.deepEqual(completed.json.map((x: any) => x.id), [made.json.id]);
    assert.equal((await s.call("token-alice", "GET", base)).json.length, 2);
    assert.equal((await s.call("token-alice", "GET", `${base}/${made.json.id}`)).json.meta.source, "test");
  });

  test("storage credentials carry the project's bucket, prefix and asked lifetime", async () => {
    const before = Date.now();
    const r = await s.call("token-alice", "POST", `/projects/${project.id}/s3_credentials`, { duration_seconds: 3600 });
    assert.deepEqual(shapeErrors(r.json, CREDENTIALS), []);
    assert.equal(r.json.bucket, project.s3_bucket);
    assert.equal(r.json.region, "eu-central-1");
    assert.equal(r.json.endpoint, s.storageUrl);
    assert.equal(r.json.key_prefix, "projects/spring_launch/");
    assert.equal(r.json.force_path_style, true);
    const lifetime = Date.parse(r.json.expiration) - before;
    assert.ok(lifetime > 3590_000 && lifetime < 3610_000, String(lifetime));
    for (const duration_seconds of [-5, 0, 50000, "60"]) {
      assert.equal((await s.call("token-alice", "POST", `/projects/${project.id}/s3_credentials`, { duration_seconds })).status, 422);
    }
  });
});
