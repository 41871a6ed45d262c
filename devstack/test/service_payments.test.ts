import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { type Stack, shapeErrors, startStack } from "./service.fixture.js";

const PLAN = { id: "string", name: "string", description: "string", bytes: "int", price_eur: "int", popular: "boolean" } as const;
const QUOTA = { purchased: "string", used: "string", remaining: "string", percentage_used: "number", can_upload: "boolean" } as const;
const BILLABLE = { bytes: "int", formatted: "string", records_count: "int" } as const;

let s: Stack;
before(async () => (s = await startStack()));
after(async () => s.close());

const checkout = (token: string, payment_session: Record<string, unknown>) =>
  s.call(token, "POST", "/payment/create-checkout-session", { payment_session });

test("plans are a seeded list of purchasable sizes", async () => {
  const plans = (await s.call("token-alice", "GET", "/payment/plans")).json;
  assert.ok(plans.length >= 3);
  for (const p of plans) assert.deepEqual(shapeErrors(p, PLAN), []);
  assert.equal(plans.filter((p: any) => p.popular).length, 1);
});

test("personal purchase: pending until paid on the checkout page, then the quota grows", async () => {
  const before = (await s.call("token-alice", "GET", "/quota/personal")).json;
  assert.deepEqual(shapeErrors(before, { quota: "object", billable_storage: "object", settings: "object", account_type: "string", recent_purchases: "array" }), []);
  assert.deepEqual(shapeErrors(before.quota, QUOTA), []);
  assert.deepEqual(shapeErrors(before.billable_storage, BILLABLE), []);
  assert.deepEqual(shapeErrors(before.settings, { free_storage_days: "int", grace_period_days: "int" }), []);
  assert.deepEqual(before.quota, { purchased: "0 B", used: "0 B", remaining: "0 B", percentage_used: 0, can_upload: false });

  const made = await checkout("token-alice", { plan_id: "starter", account_type: "user", organization_id: "" });
  assert.equal(made.status, 200);
  assert.deepEqual(shapeErrors(made.json, { checkout_url: "string", session_id: "string" }), []);
  assert.equal(made.json.checkout_url, `${s.url}/checkout/${made.json.session_id}`);
  const status = `/payment/status/${made.json.session_id}`;
  assert.equal((await s.call("token-alice", "GET", status)).json.status, "pending");
  assert.equal((await s.call("token-bob", "GET", status)).status, 404, "another user's checkout");

  // The browser opens the page without a token and presses "Pay", which posts a form back.
  const pageHtml = await (await fetch(made.json.checkout_url)).text();
  assert.match(pageHtml, /<form method="post" action="\/checkout\/[^"]+"><button type="submit">Pay<\/button>/);
  for (let i = 0; i < 2; i++) {
    const paid = await fetch(made.json.checkout_url, { method: "POST", headers: { "content-type": "application/x-www-form-urlencoded" }, body: "" });
    assert.equal(paid.status, 200);
  }
  const done = await s.call("token-alice", "GET", status);
  assert.deepEqual([done.status, done.json.status], [200, "succeeded"]);
  assert.doesNotMatch(await (await fetch(made.json.checkout_url)).text(), /Pay<\/button>/, "a paid checkout offers no second payment");

  const after = (await s.call("token-alice", "GET", "/quota/personal")).json;
  assert.deepEqual(after.quota, { purchased: "500.0 GB", used: "0 B", remaining: "500.0 GB", percentage_used: 0, can_upload: true });
  assert.equal(after.recent_purchases.length, 1, "paying twice counts once");
  assert.equal((await s.call("token-bob", "GET", "/quota/personal")).json.quota.purchased, "0 B");
});

test("organization purchases: only admins and billing members buy; members read the quota", async () => {
  await s.call("token-bob", "GET", "/user/profile");
  const org = (await s.call("token-alice", "POST", "/organizations", { organization: { name: "Payco" } })).json;
  await s.call("token-alice", "POST", `/organizations/${org.id}/organization_users`, { user: { email: "bob@example.com", role: "member" } });

  const refused: [string, Record<string, unknown>, number][] = [
    ["token-bob", { plan_id: "starter", account_type: "organization", organization_id: org.id }, 403],
    ["token-carol", { plan_id: "starter", account_type: "organization", organization_id: org.id }, 404],
    ["token-alice", { plan_id: "starter", account_type: "organization" }, 422],
    ["token-alice", { plan_id: "gold", account_type: "user" }, 422],
    ["token-alice", { plan_id: "starter", account_type: "team" }, 422],
  ];
  for (const [token, body, code] of refused) assert.equal((await checkout(token, body)).status, code, JSON.stringify(body));

  const made = (await checkout("token-alice", { plan_id: "professional", account_type: "organization", organization_id: org.id })).json;
  const quota = `/quota/organization/${org.id}`;
  assert.equal((await s.call("token-bob", "GET", quota)).json.quota.purchased, "0 B");
  await fetch(made.checkout_url, { method: "POST" });
  const q = (await s.call("token-bob", "GET", quota)).json;
  assert.deepEqual(shapeErrors(q, { quota: "object", settings: "object", recent_purchases: "array" }), []);
  assert.deepEqual(shapeErrors(q.settings, { billable_storage: "object", account_type: "string" }), []);
  assert.deepEqual(shapeErrors(q.settings.billable_storage, BILLABLE), []);
  assert.deepEqual(q.quota, { purchased: "1.0 TB", used: "0 B", remaining: "1.0 TB", percentage_used: 0, can_upload: true });
  assert.equal((await s.call("token-carol", "GET", quota)).status, 404);
  assert.equal((await s.call("token-bob", "GET", "/quota/personal")).json.quota.purchased, "0 B", "organization storage is not personal");
});
