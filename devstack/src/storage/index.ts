// The S3-compatible storage server: Ceph's gateway (radosgw.ts), a real object store that checks
// signatures and multipart rules, or s3rver for a quick start. s3rver runs as a child process so
// its legacy-crypto needs stay out of the devstack's own Node process.
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { once } from "node:events";
import { diesWithDevstack } from "./orphans.js";
import { startRadosgw, type SessionCredentials } from "./radosgw.js";
import { withShortLivedCredentials } from "./short_lived.js";

export const STORAGE_KINDS = ["s3rver", "radosgw"] as const;
export type StorageKind = (typeof STORAGE_KINDS)[number];

export function parseStorageKind(value: string): StorageKind {
  const kind = STORAGE_KINDS.find((k) => k === value);
  if (!kind) throw new Error(`unknown storage kind "${value}"; available: ${STORAGE_KINDS.join(", ")}`);
  return kind;
}

export interface Storage {
  endpoint: string;
  region: string;
  accessKeyId: string;
  secretAccessKey: string;
  /** Temporary credentials from the storage's STS; absent when it has none (s3rver). */
  sessionCredentials?: (durationSeconds: number) => Promise<SessionCredentials>;
  close(): Promise<void>;
}

const START_TIMEOUT_MS = 15_000;

/**
 * The storage server on `port`; with `credentialSeconds`, behind a front there that makes its
 * temporary credentials live at most that long and refuses them once expired (short_lived.ts).
 * The front is left out otherwise, so that large transfers go straight to the server.
 */
export async function startStorage(options: { kind: StorageKind; dataDir: string; port: number; credentialSeconds?: number }): Promise<Storage> {
  if (options.credentialSeconds === undefined) return startServer(options);
  return withShortLivedCredentials(await startServer({ ...options, port: 0 }), options.port, options.credentialSeconds);
}

async function startServer(options: { kind: StorageKind; dataDir: string; port: number }): Promise<Storage> {
  mkdirSync(options.dataDir, { recursive: true });
  if (options.kind === "radosgw") return startRadosgw({ ...options, sessionTokens: true });
  const bin = join(dirname(createRequire(import.meta.url).resolve("s3rver/package.json")), "bin", "s3rver.js");
  // Without the legacy provider, s3rver's MD5-based continuation tokens make paged ListObjectsV2 fail on Node 20.
  const args = ["--openssl-legacy-provider", bin, "-d", options.dataDir, "-a", "127.0.0.1", "-p", String(options.port), "--silent"];
  const child = spawn(...diesWithDevstack(process.execPath, args), { stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  const exited = once(child, "exit");
  let onEarlyExit: (code: number | null) => void = () => {};
  const port = await new Promise<number>((resolve, reject) => {
    const timer = setTimeout(() => fail(new Error("storage server did not start in time")), START_TIMEOUT_MS);
    function fail(err: Error): void {
      clearTimeout(timer);
      child.kill("SIGKILL");
      reject(err);
    }
    onEarlyExit = (code) => fail(new Error(`storage server exited with ${code}: ${output.trim().slice(-500)}`));
    const onData = (chunk: Buffer) => {
      output += chunk.toString("utf8");
      const match = /S3rver listening on [^:\s]+:(\d+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.once("exit", onEarlyExit);
  });
  child.off("exit", onEarlyExit);
  // Keep draining its output so a chatty child can never block on a full pipe.
  child.stdout.resume();
  child.stderr.resume();
  const endpoint = `http://127.0.0.1:${port}`;
  try {
    await (await fetch(endpoint, { signal: AbortSignal.timeout(5000) })).arrayBuffer();
  } catch (err) {
    child.kill("SIGKILL");
    throw new Error(`storage server does not answer: ${String(err)}`);
  }
  return {
    endpoint,
    region: "us-east-1",
    accessKeyId: "S3RVER",
    secretAccessKey: "S3RVER",
    async close() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await exited;
      }
    },
  };
}
