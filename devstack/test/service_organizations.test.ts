import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { type Stack, shapeErrors, startStack } from "./service.fixture.js";

const ORG = { id: "string", name: "string", description: "string?", status: "string?", created_by: "string?", created_at: "time", updated_at: "time" } as const;
const MEMBER = { organization_id: "string", user_id: "string?", role: "string", created_at: "time", updated_at: "time", user: "object?" } as const;

let s: Stack;
before(async () => (s = await startStack()));
after(async () => s.close());

test("organizations: the creator is admin; only admins manage members; org projects are shared", async () => {
  for (const t of ["token-bob", "token-carol"]) await s.call(t, "GET", "/user/profile"); // make the users known
  const org = await s.call("token-alice", "POST", "/organizations", { organization: { name: "Acme", description: "d" } });
  assert.equal(org.status, 201);
  assert.deepEqual(shapeErrors(org.json, ORG), []);
  const members = `/organizations/${org.json.id}/organization_users`;

  const unknown = await s.call("token-alice", "POST", members, { user: { email: "nobody@example.com", role: "member" } });
  assert.deepEqual([unknown.status, unknown.json], [404, { error: "User not found" }]);
  const bob = await s.call("token-alice", "POST", members, { user: { email: "bob@example.com", role: "member" } });
  assert.equal(bob.status, 201);
  assert.deepEqual(shapeErrors(bob.json, MEMBER), []);
  const again = await s.call("token-alice", "POST", members, { user: { email: "bob@example.com", role: "member" } });
  assert.equal(again.status, 422);
  assert.equal((await s.call("token-alice", "POST", members, { user: { email: "carol@example.com", role: "owner" } })).status, 422);

  // A plain member reads but may not change anything; an outsider does not see the organization.
  assert.equal((await s.call("token-bob", "GET", members)).json.length, 2);
  assert.equal((await s.call("token-bob", "POST", members, { user: { email: "carol@example.com", role: "member" } })).status, 403);
  assert.equal((await s.call("token-bob", "PATCH", `${members}/${bob.json.user_id}`, { user: { role: "admin" } })).status, 403);
  assert.equal((await s.call("token-bob", "DELETE", `${members}/${bob.json.user_id}`)).status, 403);
  assert.equal((await s.call("token-bob", "PATCH", `/organizations/${org.json.id}`, { organization: { status: "inactive" } })).status, 403);
  assert.equal((await s.call("token-carol", "GET", `/organizations/${org.json.id}`)).status, 404);
  assert.deepEqual((await s.call("token-carol", "GET", "/organizations")).json, []);

  const promoted = await s.call("token-alice", "PATCH", `${members}/${bob.json.user_id}`, { user: { role: "billing" } });
  assert.equal(promoted.json.role, "billing");

  // Organization projects live in the organization's bucket and are visible to its members.
  const p = await s.call("token-alice", "POST", "/projects", { project: { project_name: "Team", organization_id: org.json.id } });
  assert.match(p.json.s3_bucket, new RegExp(`^tw-org-${org.json.id}-us-east-1$`));
  assert.deepEqual((await s.call("token-bob", "GET", "/projects")).json.map((x: any) => x.id), [p.json.id]);
  assert.equal((await s.call("token-bob", "DELETE", `/projects/${p.json.id}`)).status, 403);
  const info = await s.call("token-bob", "GET", "/projects/bucket_info");
  assert.deepEqual(info.json.user.organizations, [[org.json.id, "Acme"]]);
  assert.deepEqual(info.json.existing_projects_by_region, [
    { region: "us-east-1", projects: [{ id: p.json.id, name: "Team", bucket: p.json.s3_bucket, organization: "Acme" }] },
  ]);

  // The last admin cannot leave; removing a member takes their access away.
  const aliceId = (await s.call("token-alice", "GET", "/user/profile")).json.id;
  assert.equal((await s.call("token-alice", "DELETE", `${members}/${aliceId}`)).status, 422);
  assert.equal((await s.call("token-alice", "DELETE", `${members}/${bob.json.user_id}`)).status, 204);
  assert.equal((await s.call("token-bob", "GET", `/projects/${p.json.id}`)).status, 404);
});
