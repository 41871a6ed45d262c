// Starts the whole devstack in one Node process on loopback and writes the env
// file that points Tarnwick (and its tests) at it. With --detach it re-runs
// itself in the background and returns once that copy is ready.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, openSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { setTimeout as sleep } from "node:timers/promises";
import { ensureCertificates } from "./certs.js";
import { startIdp } from "./idp/server.js";
import { startReleaseHost } from "./release/server.js";
import { DEMO_EMAIL } from "./idp/users.js";
import * as service from "./service/index.js";
import { parseStorageKind, startStorage, type StorageKind } from "./storage/index.js";

const DEVSTACK_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");

// The settings as printed: the admin secret stays in the env file (mode 0600), off the terminal.
function shownEnv(text: string): string {
  return text.replace(/^DEVSTACK_ADMIN_SECRET=.*$/m, "DEVSTACK_ADMIN_SECRET=(in the env file)");
}
// Fixed so a built program's settings keep working across runs; it is a dev value, not a secret.
const CLIENT_ID = "tarnwickDevstackLocalClient00001";
const DETACH_TIMEOUT_MS = 60_000;

// Node 20 itself takes "--env-file" from anywhere on its command line, even after the
// script name, so devstack/up puts "--" before our options; it is dropped here.
const argv = process.argv.slice(2);
const ourArgs = argv[0] === "--" ? argv.slice(1) : argv;

const { values: args } = parseArgs({
  args: ourArgs,
  options: {
    detach: { type: "boolean", default: false },
    data: { type: "string", default: join(DEVSTACK_DIR, ".data") },
    "env-file": { type: "string", default: join(DEVSTACK_DIR, ".env.devstack") },
    storage: { type: "string", default: "radosgw" },
    "api-port": { type: "string", default: "4100" },
    "idp-port": { type: "string", default: "4101" },
    "storage-port": { type: "string", default: "4102" },
    "release-port": { type: "string", default: "4103" },
  },
  strict: true,
});

function port(name: "api-port" | "idp-port" | "storage-port" | "release-port"): number {
  const value = Number(args[name]);
  if (!Number.isInteger(value) || value < 0 || value > 65535) throw new Error(`--${name} must be a port number, got "${args[name]}"`);
  return value;
}

// A test setting: temporary storage credentials live at most this many seconds, and the storage
// refuses them once expired (see startStorage).
function credentialSeconds(): number | undefined {
  const text = process.env.DEVSTACK_CREDENTIAL_SECONDS;
  if (text === undefined || text === "") return undefined;
  const value = Number(text);
  if (!Number.isInteger(value) || value < 1) throw new Error(`DEVSTACK_CREDENTIAL_SECONDS must be a whole number of seconds from 1 up, got "${text}"`);
  return value;
}

function envValue(value: string): string {
  return /^[A-Za-z0-9_./:@%+=,-]*$/.test(value) ? value : `'${value.replace(/'/g, `'\\''`)}'`;
}

function readEnvPid(file: string): number | null {
  if (!existsSync(file)) return null;
  const match = /^DEVSTACK_PID=(\d+)$/m.exec(readFileSync(file, "utf8"));
  return match ? Number(match[1]) : null;
}

async function detach(dataDir: string, envFile: string): Promise<void> {
  mkdirSync(dataDir, { recursive: true });
  const logPath = join(dataDir, "devstack.log");
  const log = openSync(logPath, "a", 0o600);
  const forwarded = ourArgs.filter((arg) => arg !== "--detach");
  const child = spawn(process.execPath, [...process.execArgv, fileURLToPath(import.meta.url), "--", ...forwarded], {
    detached: true,
    stdio: ["ignore", log, log],
    // The parent prints the env file itself; the log must not hold the admin secret.
    env: { ...process.env, DEVSTACK_QUIET_ENV: "1" },
  });
  let exitCode: number | null = null;
  child.once("exit", (code) => (exitCode = code ?? 1));
  const deadline = Date.now() + DETACH_TIMEOUT_MS;
  while (readEnvPid(envFile) !== child.pid) {
    if (exitCode !== null || Date.now() > deadline) {
      if (exitCode === null) child.kill("SIGTERM");
      throw new Error(`devstack did not start; see ${logPath}:\n${readFileSync(logPath, "utf8").trim().split("\n").slice(-20).join("\n")}`);
    }
    await sleep(100);
  }
  child.unref();
  process.stdout.write(shownEnv(readFileSync(envFile, "utf8")));
  process.stdout.write(`# devstack running in the background (log: ${logPath}); stop it with devstack/down --env-file ${envFile}\n`);
}

async function run(
  dataDir: string,
  envFile: string,
  storageKind: StorageKind,
  ports: Record<"api" | "idp" | "storage" | "release", number>,
  credentialSeconds: number | undefined,
): Promise<void> {
  const dbPath = join(dataDir, "service.db");
  const fresh = !existsSync(dbPath);
  mkdirSync(dataDir, { recursive: true });
  const adminSecret = randomBytes(32).toString("hex");
  const certificates = ensureCertificates(join(dataDir, "certs"));

  const closers: (() => Promise<void>)[] = [];
  const stopAll = async () => {
    for (const close of closers.reverse()) await close().catch((err: unknown) => console.error("devstack: stop failed:", err));
  };
  try {
    const idp = await startIdp({ port: ports.idp, certificates, clientId: CLIENT_ID, adminSecret });
    closers.push(idp.close);
    const storage = await startStorage({ kind: storageKind, dataDir: join(dataDir, "storage"), port: ports.storage, credentialSeconds });
    closers.push(storage.close);
    const releases = await startReleaseHost({ port: ports.release, dataDir: join(dataDir, "releases"), adminSecret });
    closers.push(releases.close);
    const api = await service.startService({
      port: ports.api,
      dbPath,
      storage,
      verifyAccessToken: (token) => {
        const claims = idp.tokens.verifyToken(token);
        return claims && { sub: claims.sub, email: claims.email, name: claims.name };
      },
    });
    closers.push(api.close);
    const health = await fetch(`${api.url}/up`, { signal: AbortSignal.timeout(5000) });
    if (!health.ok) throw new Error(`service health check answered ${health.status}`);
    if (fresh) service.seedDemo(dbPath, { demoEmail: DEMO_EMAIL });

    mkdirSync(dirname(envFile), { recursive: true });
    const caBundle = join(dirname(envFile), "devstack-ca.pem");
    copyFileSync(certificates.caPath, caBundle);
    const env: Record<string, string> = {
      API_BASE_URL: api.url,
      AUTH0_DOMAIN: idp.domain,
      AUTH0_CLIENT_ID: CLIENT_ID,
      AUTH0_AUDIENCE: CLIENT_ID,
      TARNWICK_CA_BUNDLE: caBundle,
      TARNWICK_RELEASE_API_URL: releases.url,
      TARNWICK_RELEASE_PUBLIC_KEY: releases.publicKey,
      DEVSTACK_ADMIN_SECRET: adminSecret,
      DEVSTACK_PID: String(process.pid),
    };
    const text = Object.entries(env).map(([key, value]) => `${key}=${envValue(value)}\n`).join("");
    // Written whole and renamed into place: a detached parent waits for this file to name our PID.
    writeFileSync(`${envFile}.tmp`, text, { mode: 0o600 });
    renameSync(`${envFile}.tmp`, envFile);
    if (process.env.DEVSTACK_QUIET_ENV !== "1") process.stdout.write(shownEnv(text));
    console.log(`# storage (${storageKind}): ${storage.endpoint} region ${storage.region}, keys ${storage.accessKeyId}/${storage.secretAccessKey}`);
    console.log(`# data: ${dataDir}; press Ctrl-C to stop`);
  } catch (err) {
    await stopAll();
    throw err;
  }

  let stopping = false;
  const shutdown = (signal: string) => {
    if (stopping) return;
    stopping = true;
    console.log(`devstack: ${signal}, stopping`);
    void stopAll().then(() => {
      // The env file names a PID that is about to be free; drop it so nobody signals a stranger.
      if (readEnvPid(envFile) === process.pid) rmSync(envFile, { force: true });
      process.exit(0);
    });
  };
  process.on("SIGINT", () => shutdown("SIGINT"));
  process.on("SIGTERM", () => shutdown("SIGTERM"));
}

const dataDir = resolve(args.data!);
const envFile = resolve(args["env-file"]!);
try {
  // Checked here too so a detached start refuses bad options at once.
  const storageKind = parseStorageKind(args.storage!);
  const ports = { api: port("api-port"), idp: port("idp-port"), storage: port("storage-port"), release: port("release-port") };
  const credentials = credentialSeconds();
  await (args.detach ? detach(dataDir, envFile) : run(dataDir, envFile, storageKind, ports, credentials));
} catch (err) {
  console.error(`devstack: ${err instanceof Error ? err.message : String(err)}`);
  process.exit(1);
}
