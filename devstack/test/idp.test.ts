import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { request } from "node:https";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { ensureCertificates } from "../src/certs.js";
import { startIdp, type Idp } from "../src/idp/server.js";
import { subjectFor } from "../src/idp/users.js";

const CLIENT_ID = "DevstackTestClient00000000000000";
const SECRET = "a".repeat(64);
const DEVICE_GRANT = "urn:ietf:params:oauth:grant-type:device_code";

interface Answer {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  text: string;
  json: Record<string, unknown>;
}

let dir: string;
let ca: Buffer;
let idp: Idp;

function send(method: string, path: string, body?: string, headers: Record<string, string> = {}): Promise<Answer> {
  return new Promise((resolve, reject) => {
    const req = request(`${idp.url}${path}`, { method, ca, headers, timeout: 5000 }, (res) => {
      const chunks: Buffer[] = [];
      res.on("data", (c: Buffer) => chunks.push(c));
      res.on("end", () => {
        const text = Buffer.concat(chunks).toString("utf8");
        let json: Record<string, unknown> = {};
        try {
          json = JSON.parse(text) as Record<string, unknown>;
        } catch {}
        resolve({ status: res.statusCode!, headers: res.headers, text, json });
      });
    });
    req.on("timeout", () => req.destroy(new Error("request timed out")));
    req.on("error", reject);
    req.end(body);
  });
}

const form = (path: string, fields: Record<string, string>, headers: Record<string, string> = {}) =>
  send("POST", path, new URLSearchParams(fields).toString(), { "content-type": "application/x-www-form-urlencoded", ...headers });
const admin = (path: string, body: unknown, secret = SECRET) =>
  send("POST", path, JSON.stringify(body), { "content-type": "application/json", "x-devstack-admin": secret });

async function startFlow(): Promise<{ device_code: string; user_code: string; verification_uri_complete: string }> {
  const answer = await form("/oauth/device/code", { client_id: CLIENT_ID, scope: "openid profile email" });
  assert.equal(answer.status, 200, answer.text);
  return answer.json as { device_code: string; user_code: string; verification_uri_complete: string };
}
const poll = (deviceCode: string) => form("/oauth/token", { grant_type: DEVICE_GRANT, device_code: deviceCode, client_id: CLIENT_ID });

function payload(jwt: string): Record<string, unknown> {
  return JSON.parse(Buffer.from(jwt.split(".")[1]!, "base64url").toString("utf8")) as Record<string, unknown>;
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), "devstack-idp-"));
  const certificates = ensureCertificates(join(dir, "certs"));
  ca = certificates.ca;
  idp = await startIdp({ port: 0, certificates, clientId: CLIENT_ID, adminSecret: SECRET, pollIntervalSeconds: 1 });
});

after(async () => {
  await idp.close();
  rmSync(dir, { recursive: true, force: true });
});

describe("device code", () => {
  it("hands out codes in Auth0's shape", async () => {
    const flow = await startFlow();
    assert.match(flow.user_code, /^[A-Z]{4}-[A-Z]{4}$/);
    assert.ok(flow.device_code.length >= 40);
    assert.equal(flow.verification_uri_complete, `${idp.url}/activate?user_code=${flow.user_code}`);
  });

  it("refuses an unknown client on both endpoints", async () => {
    for (const path of ["/oauth/device/code", "/oauth/token"]) {
      const answer = await form(path, { client_id: "someone-else", scope: "openid", grant_type: DEVICE_GRANT, device_code: "x" });
      assert.equal(answer.status, 401, path);
      assert.equal(answer.json.error, "unauthorized_client");
      assert.equal(typeof answer.json.error_description, "string");
    }
  });
});

describe("token polling", () => {
  it("is pending, then slows a fast poller down and widens its interval", async () => {
    const flow = await startFlow();
    let answer = await poll(flow.device_code);
    assert.deepEqual([answer.status, answer.json.error], [403, "authorization_pending"]);
    answer = await poll(flow.device_code);
    assert.deepEqual([answer.status, answer.json.error], [429, "slow_down"]);
    // The interval grew from 1 s to 6 s, so waiting the original interval is still too fast.
    await sleep(1100);
    answer = await poll(flow.device_code);
    assert.equal(answer.json.error, "slow_down");
  });

  it("issues verifiable tokens once after approval", async () => {
    const flow = await startFlow();
    assert.equal((await poll(flow.device_code)).json.error, "authorization_pending");
    const approved = await admin("/admin/device/approve", { user_code: flow.user_code.toLowerCase(), email: "Ada@Example.com" });
    assert.equal(approved.status, 200);
    await sleep(1050);
    const answer = await poll(flow.device_code);
    assert.equal(answer.status, 200, answer.text);
    assert.equal(answer.json.token_type, "Bearer");
    assert.equal(answer.json.scope, "openid profile email");
    for (const key of ["access_token", "id_token"]) {
      const claims = idp.tokens.verifyToken(answer.json[key] as string);
      assert.ok(claims, key);
      assert.equal(claims.email, "ada@example.com");
      assert.equal(claims.sub, subjectFor("ada@example.com"));
      assert.equal(claims.iss, `${idp.url}/`);
      assert.equal(claims.aud, CLIENT_ID);
    }
    await sleep(1050);
    const again = await poll(flow.device_code);
    assert.deepEqual([again.status, again.json.error], [403, "invalid_grant"]);
  });

  it("issues tokens of the life the approval asked for", async () => {
    const flow = await startFlow();
    assert.equal((await admin("/admin/device/approve", { user_code: flow.user_code, ttl_seconds: "soon" })).status, 400);
    assert.equal((await admin("/admin/device/approve", { user_code: flow.user_code, ttl_seconds: 2 })).status, 200);
    const answer = await poll(flow.device_code);
    assert.equal(answer.status, 200, answer.text);
    assert.equal(answer.json.expires_in, 2);
    const claims = payload(answer.json.id_token as string);
    assert.equal((claims.exp as number) - (claims.iat as number), 2);
  });

  it("answers denied, expired and unknown codes as Auth0 does", async () => {
    const denied = await startFlow();
    assert.equal((await admin("/admin/device/deny", { user_code: denied.user_code })).status, 200);
    const expired = await startFlow();
    assert.equal((await admin("/admin/device/expire", { user_code: expired.user_code })).status, 200);
    // Neither can be approved afterwards.
    assert.equal((await admin("/admin/device/approve", { user_code: denied.user_code, email: "a@b.cd" })).status, 404);
    assert.equal((await admin("/admin/device/approve", { user_code: expired.user_code, email: "a@b.cd" })).status, 404);
    for (const [code, error] of [[denied.device_code, "access_denied"], [expired.device_code, "expired_token"], ["no-such-code", "invalid_grant"]] as const) {
      const answer = await poll(code);
      assert.deepEqual([answer.status, answer.json.error], [403, error], code);
    }
  });

  it("refuses a wrong grant type", async () => {
    const answer = await form("/oauth/token", { grant_type: "password", client_id: CLIENT_ID });
    assert.equal(answer.json.error, "unsupported_grant_type");
  });
});

describe("tokens", () => {
  it("rejects tampered, expired and foreign tokens", async () => {
    const minted = await admin("/admin/token", { email: "eve@example.com" });
    const token = minted.json.access_token as string;
    assert.equal(idp.tokens.verifyToken(token)?.email, "eve@example.com");
    const [h, , s] = token.split(".");
    const forged = `${h}.${Buffer.from(JSON.stringify({ ...payload(token), email: "root@example.com" })).toString("base64url")}.${s}`;
    const expired = (await admin("/admin/token", { email: "eve@example.com", ttl_seconds: -1 })).json.access_token as string;
    const none = `${Buffer.from('{"alg":"none"}').toString("base64url")}.${token.split(".")[1]}.`;
    for (const bad of [forged, expired, none, "garbage", ""]) assert.equal(idp.tokens.verifyToken(bad), null);
  });
});

describe("admin routes", () => {
  it("need the admin secret", async () => {
    for (const secret of ["", "b".repeat(64), SECRET.slice(1)]) {
      const answer = await admin("/admin/token", { email: "eve@example.com" }, secret);
      assert.equal(answer.status, 401);
      assert.equal(answer.json.access_token, undefined);
    }
  });
});

describe("approval page", () => {
  async function openPage(userCode: string) {
    const page = await send("GET", `/activate?user_code=${userCode}`);
    assert.equal(page.status, 200);
    assert.ok(page.text.includes(userCode));
    const csrf = /name="csrf" value="([^"]+)"/.exec(page.text)?.[1];
    const cookie = String(page.headers["set-cookie"]).split(";")[0]!;
    assert.ok(csrf && cookie.startsWith("devstack_csrf="));
    return { csrf, cookie };
  }

  it("approves with the form and binds the chosen user", async () => {
    const flow = await startFlow();
    const { csrf } = await openPage(flow.user_code);
    const fields = { user_code: flow.user_code, csrf, email: "page@example.com", action: "approve" };
    // Without the browser's cookie the token is worthless, and it is spent by the attempt.
    assert.equal((await form("/activate", fields)).status, 403);
    const fresh = await openPage(flow.user_code);
    const done = await form("/activate", { ...fields, csrf: fresh.csrf }, { cookie: fresh.cookie });
    assert.equal(done.status, 200, done.text);
    assert.equal((await form("/activate", { ...fields, csrf: fresh.csrf }, { cookie: fresh.cookie })).status, 403);
    const answer = await poll(flow.device_code);
    assert.equal(idp.tokens.verifyToken(answer.json.id_token as string)?.email, "page@example.com");
  });

  it("denies with the form", async () => {
    const flow = await startFlow();
    const { csrf, cookie } = await openPage(flow.user_code);
    assert.equal((await form("/activate", { user_code: flow.user_code, csrf, action: "deny" }, { cookie })).status, 200);
    assert.equal((await poll(flow.device_code)).json.error, "access_denied");
  });

  it("offers the demo user and does not echo unknown codes", async () => {
    const flow = await startFlow();
    const page = await send("GET", `/activate?user_code=${flow.user_code}`);
    assert.ok(page.text.includes('value="demo@tarnwick.test"'));
    const unknown = await send("GET", `/activate?user_code=${encodeURIComponent("<script>")}`);
    assert.equal(unknown.status, 404);
    assert.ok(!unknown.text.includes("<script>"));
  });
});
