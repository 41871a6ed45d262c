import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { s3Request } from "../src/s3sign.js";
import { type Stack, shapeErrors, startStack } from "./service.fixture.js";

const MEMBER = { project_id: "string", user_id: "string?", role: "string", allowed_paths: "array?" } as const;
const TASK = { id: "string?", project_id: "string", task_type: "string", task_sourcepath: "string?", status: "string", created_at: "time", updated_at: "time" } as const;

let s: Stack;
let project: any;
let users: string;
before(async () => {
  s = await startStack();
  for (const t of ["token-bob", "token-carol"]) await s.call(t, "GET", "/user/profile");
  project = (await s.call("token-alice", "POST", "/projects", { project: { project_name: "Shared" } })).json;
  users = `/projects/${project.id}/project_users`;
});
after(async () => s.close());

test("project members: managers add, change and remove them; members gain access", async () => {
  assert.equal((await s.call("token-bob", "GET", `/projects/${project.id}`)).status, 404);
  const refused: [unknown, number][] = [
    [{ user: { email: "nobody@example.com", role: "member" } }, 404],
    [{ user: { email: "bob@example.com", role: "owner" } }, 422],
    [{ user: { email: "bob@example.com", role: "member", allowed_paths: "Photos" } }, 422],
    [{ user: { email: "alice@example.com", role: "member" } }, 422],
    [{ email: "bob@example.com", role: "member" }, 422],
  ];
  for (const [body, code] of refused) assert.equal((await s.call("token-alice", "POST", users, body)).status, code, JSON.stringify(body));

  const bob = await s.call("token-alice", "POST", users, { user: { email: "bob@example.com", role: "viewer", allowed_paths: ["Photos/2024", "Docs"] } });
  assert.equal(bob.status, 201);
  assert.deepEqual(shapeErrors(bob.json, MEMBER), []);
  assert.deepEqual(bob.json.allowed_paths, ["Photos.2024", "Docs"]);
  assert.equal((await s.call("token-alice", "POST", users, { user: { email: "bob@example.com", role: "member" } })).status, 422, "already a member");

  // A viewer sees the project and its members but manages nothing.
  assert.equal((await s.call("token-bob", "GET", `/projects/${project.id}`)).status, 200);
  assert.deepEqual((await s.call("token-bob", "GET", users)).json.map((m: any) => m.role), ["viewer"]);
  assert.equal((await s.call("token-bob", "POST", users, { user: { email: "carol@example.com", role: "member" } })).status, 403);
  assert.equal((await s.call("token-bob", "PATCH", `${users}/${bob.json.user_id}`, { user: { role: "admin" } })).status, 403);
  assert.equal((await s.call("token-carol", "GET", users)).status, 404);

  const changed = await s.call("token-alice", "PATCH", `${users}/${bob.json.user_id}`, { user: { role: "admin" } });
  assert.deepEqual(changed.json, { project_id: project.id, user_id: bob.json.user_id, role: "admin" }, "no paths: the key is left out");
  // As a project admin, Bob now adds Carol.
  assert.equal((await s.call("token-bob", "POST", users, { user: { email: "carol@example.com", role: "member" } })).status, 201);
  assert.equal((await s.call("token-alice", "PATCH", `${users}/nobody`, { user: { role: "admin" } })).status, 404);

  assert.equal((await s.call("token-alice", "DELETE", `${users}/${bob.json.user_id}`)).status, 204);
  assert.equal((await s.call("token-bob", "GET", `/projects/${project.id}`)).status, 404);
  assert.equal((await s.call("token-alice", "DELETE", `${users}/${bob.json.user_id}`)).status, 404);
});

test("a ZIP request names keys that exist and is listed among the project's tasks", async () => {
  const target = { endpoint: s.storageUrl, region: "us-east-1", accessKeyId: "S3RVER", secretAccessKey: "S3RVER" };
  assert.equal((await s3Request(target, "PUT", `/${project.s3_bucket}/projects/shared/Photos/a.jpg`, { body: Buffer.from("jpg") })).status, 200);
  const zip = `/projects/${project.id}/download_zip`;
  for (const body of [{ keys: [] }, { keys: "Photos/" }, { keys: ["Photos/missing.jpg"] }, { keys: ["Nothing/"] }, {}]) {
    assert.equal((await s.call("token-alice", "POST", zip, body)).status, 422, JSON.stringify(body));
  }
  const made = await s.call("token-alice", "POST", zip, { keys: ["Photos/", "projects/shared/Photos/a.jpg"] });
  assert.equal(made.status, 201);
  assert.deepEqual(shapeErrors(made.json, TASK), []);
  assert.equal(made.json.task_sourcepath, "projects/shared/Photos/, projects/shared/Photos/a.jpg");
  const tasks = (await s.call("token-alice", "GET", `/projects/${project.id}/tasks`)).json;
  for (const t of tasks) assert.deepEqual(shapeErrors(t, TASK), []);
  assert.deepEqual(tasks.map((t: any) => t.id), [made.json.id]);
  assert.equal((await s.call("token-bob", "POST", zip, { keys: ["Photos/"] })).status, 404, "Bob was removed");
});
