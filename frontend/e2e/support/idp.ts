import { readFileSync } from "node:fs";
import { request } from "node:https";

// Approves a device sign-in at the devstack's identity provider as the demo user, as a user
// pressing Approve on the provider's page would.
export function approveDevice(devstack: Record<string, string>, userCode: string): Promise<void> {
  const body = JSON.stringify({ user_code: userCode, email: "demo@tarnwick.test" });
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
