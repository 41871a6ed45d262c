import { readFileSync } from "node:fs";
import { request } from "node:https";

// Approves a device sign-in at the devstack's identity provider as the demo user (or `email`), as a
// user pressing Approve on the provider's page would. `tokenTtlSeconds` shortens the life of the
// tokens the sign-in ends in.
export function approveDevice(
  devstack: Record<string, string>,
  userCode: string,
  email = "demo@tarnwick.test",
  tokenTtlSeconds?: number,
): Promise<void> {
  const body = JSON.stringify({ user_code: userCode, email, ttl_seconds: tokenTtlSeconds });
  return new Promise((resolve, reject) => {
    const sent = request(
      `https://${devstack.AUTH0_DOMAIN}/admin/device/approve`,
      {
        method: "POST",
        ca: readFileSync(devstack.TARNWICK_CA_BUNDLE),
        headers: {
          "Content-Type": "application/json",
          "X-Devstack-Admin": devstack.DEVSTACK_ADMIN_SECRET,
        },
        timeout: 10_000,
      },
      (answer) => {
        let text = "";
        answer.on("data", (chunk: Buffer) => (text += chunk.toString()));
        answer.on("end", () =>
          answer.statusCode === 200 ? resolve() : reject(new Error(`approve: HTTP ${answer.statusCode}: ${text}`)),
        );
      },
    );
    sent.on("timeout", () => sent.destroy(new Error("approve: no answer within 10 s")));
    sent.on("error", reject);
    sent.end(body);
  });
}

// A POST of a form to the identity provider, answered with JSON.
function postForm(devstack: Record<string, string>, route: string, form: Record<string, string>): Promise<Record<string, string>> {
  return new Promise((resolve, reject) => {
    const sent = request(
      `https://${devstack.AUTH0_DOMAIN}${route}`,
      {
        method: "POST",
        ca: readFileSync(devstack.TARNWICK_CA_BUNDLE),
        headers: { "Content-Type": "application/x-www-form-urlencoded" },
        timeout: 10_000,
      },
      (answer) => {
        let text = "";
        answer.on("data", (chunk: Buffer) => (text += chunk.toString()));
        answer.on("end", () =>
          answer.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(`${route}: HTTP ${answer.statusCode}: ${text}`)),
        );
      },
    );
    sent.on("timeout", () => sent.destroy(new Error(`${route}: no answer within 10 s`)));
    sent.on("error", reject);
    sent.end(new URLSearchParams(form).toString());
  });
}

// Makes `email` a person the service knows, as their own first sign-in in another program would:
// the device flow at the provider, then one request to the service with their token.
export async function registerPerson(devstack: Record<string, string>, email: string): Promise<void> {
  const client = { client_id: devstack.AUTH0_CLIENT_ID };
  const device = await postForm(devstack, "/oauth/device/code", { ...client, scope: "openid" });
  await approveDevice(devstack, device.user_code, email);
  const tokens = await postForm(devstack, "/oauth/token", {
    ...client,
    grant_type: "urn:ietf:params:oauth:grant-type:device_code",
    device_code: device.device_code,
  });
  const profile = await fetch(`${devstack.API_BASE_URL}/user/profile`, {
    headers: { Authorization: `Bearer ${tokens.access_token}` },
  });
  if (profile.status !== 200) throw new Error(`profile of ${email}: HTTP ${profile.status}`);
}
