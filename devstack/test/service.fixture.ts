// Shared set-up of the service tests: an in-process storage server and the service on loopback.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { startService } from "../src/service/index.js";

// s3rver runs in a plain node child: under the tsx loader one of its dependencies resolves to
// an ES module build that its CommonJS code cannot use.
const STORAGE_SCRIPT = `
const S3rver = require("s3rver");
new S3rver({ port: 0, address: "127.0.0.1", silent: true, directory: process.argv[1] })
  .run().then(({ port }) => console.log(port));`;

async function startStorage(directory: string): Promise<{ url: string; stop(): Promise<void> }> {
  const child = spawn(process.execPath, ["-e", STORAGE_SCRIPT, directory], {
    cwd: new URL("..", import.meta.url).pathname,
    env: { ...process.env, NODE_OPTIONS: "--openssl-legacy-provider" },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const [line] = (await Promise.race([
    once(child.stdout!, "data"),
    once(child, "exit").then(() => { throw new Error("storage server exited"); }),
    new Promise((_, reject) => setTimeout(() => reject(new Error("storage server did not start")), 10_000)),
  ])) as Buffer[];
  return {
    url: `http://127.0.0.1:${String(line).trim()}`,
    async stop() {
      const exited = once(child, "exit");
      child.kill();
      await exited;
    },
  };
}

export const IDENTITIES: Record<string, { sub: string; email: string; name?: string }> = {
  "token-alice": { sub: "idp|alice", email: "alice@example.com", name: "Alice" },
  "token-bob": { sub: "idp|bob", email: "bob@example.com", name: "Bob" },
  "token-carol": { sub: "idp|carol", email: "carol@example.com", name: "Carol" },
  "token-demo": { sub: "idp|demo", email: "demo@example.com", name: "Demo" },
};

export interface Stack {
  url: string;
  storageUrl: string;
  call(token: string | null, method: string, path: string, body?: unknown): Promise<{ status: number; json: any }>;
  close(): Promise<void>;
}

/** The service with its own storage server; `dbPath` keeps the data in a file made beforehand (e.g. seeded). */
export async function startStack(options: { dbPath?: string } = {}): Promise<Stack> {
  const dir = mkdtempSync(join(tmpdir(), "svc-test-"));
  const storage = await startStorage(join(dir, "s3"));
  const storageUrl = storage.url;
  const service = await startService({
    port: 0,
    dbPath: options.dbPath ?? ":memory:",
    storage: { endpoint: storageUrl, region: "us-east-1", accessKeyId: "S3RVER", secretAccessKey: "S3RVER" },
    verifyAccessToken: (t) => IDENTITIES[t] ?? null,
  });
  return {
    url: service.url,
    storageUrl,
    async call(token, method, path, body) {
      const headers: Record<string, string> = { Accept: "application/json", "Content-Type": "application/json" };
      if (token) headers.Authorization = `Bearer ${token}`;
      const res = await fetch(service.url + path, {
        method,
        headers,
        body: body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body),
        signal: AbortSignal.timeout(5000),
      });
      const text = await res.text();
      return { status: res.status, json: text ? JSON.parse(text) : undefined };
    },
    async close() {
      await service.close();
      await storage.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

const RFC3339 = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/;

/** Kinds of JSON values; a trailing "?" marks a key that may be left out. */
export type Kind = "string" | "int" | "number" | "boolean" | "time" | "array" | "object";

/** Asserts that a record has exactly these keys (optional ones aside) with these JSON kinds. */
export function shapeErrors(value: unknown, shape: Record<string, Kind | `${Kind}?`>): string[] {
  const errors: string[] = [];
  if (typeof value !== "object" || value === null || Array.isArray(value)) return ["not an object"];
  const rec = value as Record<string, unknown>;
  for (const key of Object.keys(rec)) if (!(key in shape)) errors.push(`unexpected key ${key}`);
  for (const [key, want] of Object.entries(shape)) {
    const optional = want.endsWith("?");
    const kind = want.replace("?", "") as Kind;
    const v = rec[key];
    if (v === undefined) {
      if (!optional) errors.push(`missing ${key}`);
      continue;
    }
    const ok =
      kind === "string" ? typeof v === "string"
      : kind === "int" ? Number.isSafeInteger(v)
      : kind === "number" ? typeof v === "number"
      : kind === "boolean" ? typeof v === "boolean"
      : kind === "time" ? typeof v === "string" && RFC3339.test(v)
      : kind === "array" ? Array.isArray(v)
      : typeof v === "object" && v !== null && !Array.isArray(v);
    if (!ok) errors.push(`${key} is not ${kind}: ${JSON.stringify(v)}`);
  }
  return errors;
}
