import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { repoRoot } from "./paths";

const run = promisify(execFile);

// A devstack of our own for one test run: a fresh data directory, ports the system chooses, and
// the quick storage (these tests exercise sign-in, not storage).
export interface Devstack {
  dir: string;
  envFile: string;
  settings: Record<string, string>;
}

// The env file's KEY=VALUE lines (values may be single- or double-quoted).
export function parseEnvFile(text: string): Record<string, string> {
  const settings: Record<string, string> = {};
  for (const line of text.split("\n")) {
    const found = /^\s*(?:export\s+)?([A-Za-z_][A-Za-z0-9_]*)=(.*)$/.exec(line);
    if (!found) continue;
    const quoted = /^(['"])(.*)\1$/.exec(found[2].trim());
    settings[found[1]] = quoted ? quoted[2] : found[2].trim();
  }
  return settings;
}

export async function startDevstack(): Promise<Devstack> {
  const dir = mkdtempSync(path.join(tmpdir(), "tarnwick-e2e-devstack-"));
  const envFile = path.join(dir, "env");
  const up = path.join(repoRoot, "devstack", "up");
  const args = ["--detach", "--storage", "s3rver", "--data", path.join(dir, "data"), "--env-file", envFile];
  for (const part of ["api", "idp", "storage", "release"]) args.push(`--${part}-port`, "0");
  try {
    await run(up, args, { timeout: 90_000, killSignal: "SIGKILL" });
  } catch (error) {
    await stopDevstack({ dir, envFile, settings: {} });
    throw new Error(`devstack/up failed: ${String(error)}`);
  }
  return { dir, envFile, settings: parseEnvFile(readFileSync(envFile, "utf8")) };
}

// Stops the devstack named by the env file (devstack/down signals only that PID) and removes its
// data. Safe to call when the start failed half-way.
export async function stopDevstack({ dir, envFile }: Devstack): Promise<void> {
  try {
    if (existsSync(envFile)) {
      await run(path.join(repoRoot, "devstack", "down"), ["--env-file", envFile], {
        timeout: 60_000,
        killSignal: "SIGKILL",
      });
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
