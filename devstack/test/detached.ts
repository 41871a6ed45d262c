// A devstack started with `devstack/up --detach` for a test: its settings, and requests to its parts.
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { request } from "node:https";
import { join } from "node:path";
import { promisify } from "node:util";

export const run = promisify(execFile);
export const DEVSTACK = join(import.meta.dirname, "..");
const SYSTEM_PORTS = ["--api-port", "0", "--idp-port", "0", "--storage-port", "0", "--release-port", "0"];

export type Env = Record<string, string>;

/**
 * Starts a stack on system-chosen ports with its data in dataDir, with `settings` added to its
 * environment; answers up's output and the env file's settings.
 */
export async function upDetached(dataDir: string, envFile: string, options: string[], timeoutMs: number, settings: Env = {}): Promise<{ stdout: string; env: Env }> {
  const { stdout } = await run(join(DEVSTACK, "up"), ["--detach", ...options, "--data", dataDir, "--env-file", envFile, ...SYSTEM_PORTS], {
    timeout: timeoutMs,
    env: { ...process.env, ...settings },
  });
  const lines = readFileSync(envFile, "utf8").trim().split("\n");
  return { stdout, env: Object.fromEntries(lines.map((line) => line.split(/=(.*)/s).slice(0, 2) as [string, string])) };
}

export const down = (envFile: string) => run(join(DEVSTACK, "down"), ["--env-file", envFile], { timeout: 20_000 });

/** One POST to the identity provider over HTTPS, trusting the stack's CA. */
export function postIdp(env: Env, path: string, body: string, headers: Record<string, string>): Promise<{ status: number; json: Record<string, unknown> }> {
  const ca = readFileSync(env.TARNWICK_CA_BUNDLE!);
  return new Promise((resolve, reject) => {
    const req = request(`https://${env.AUTH0_DOMAIN}${path}`, { method: "POST", ca, timeout: 5000, headers }, (res) => {
      let text = "";
      res.on("data", (c: Buffer) => (text += c.toString()));
      res.on("end", () => resolve({ status: res.statusCode!, json: JSON.parse(text) as Record<string, unknown> }));
    });
    req.on("timeout", () => req.destroy(new Error("timed out")));
    req.on("error", reject);
    req.end(body);
  });
}

/** An access token for the e-mail, from the identity provider's admin route. */
export async function accessToken(env: Env, email: string): Promise<string> {
  const answer = await postIdp(env, "/admin/token", JSON.stringify({ email }), {
    "content-type": "application/json",
    "x-devstack-admin": env.DEVSTACK_ADMIN_SECRET!,
  });
  if (answer.status !== 200) throw new Error(`admin token answered ${answer.status}`);
  return String(answer.json.access_token);
}
