// Ceph's S3 gateway as the storage server: a real single-node cluster (one
// monitor, one BlueStore OSD on a sparse file, radosgw) under the data
// directory, bound to 127.0.0.1. Unlike s3rver it checks signatures and session
// tokens and answers ranges and multipart calls as real S3 services do.
import { spawn, execFile, type ChildProcess } from "node:child_process";
import { randomUUID } from "node:crypto";
import { accessSync, closeSync, constants, existsSync, mkdirSync, openSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { delimiter, join } from "node:path";
import { once } from "node:events";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";
import { s3Request, type StorageTarget } from "../s3sign.js";
import { cephConf, type ClusterIdentity } from "./ceph_conf.js";
import { diesWithDevstack } from "./orphans.js";
import type { Storage } from "./index.js";

const BINARIES = ["ceph", "ceph-mon", "ceph-osd", "monmaptool", "radosgw", "radosgw-admin"];
const UID = "devstack";
// The gateway user's keys: settings, with loopback-only dev values as defaults. They are fixed
// per data directory (the user is made on its first start), so settings written for one run keep
// working in the next.
const ACCESS_KEY = process.env.DEVSTACK_RADOSGW_ACCESS_KEY || "DEVSTACKRADOSGW00001";
const SECRET_KEY = process.env.DEVSTACK_RADOSGW_SECRET_KEY || "devstackRadosgwSecretKey0000000000000001";
const REGION = "us-east-1";
const START_TIMEOUT_MS = 60_000;
const TOOL_TIMEOUT_MS = 30_000;
const STOP_TIMEOUT_MS = 10_000;
// The lifetimes the gateway's GetSessionToken accepts: Ceph's rgw sts min and max session duration.
const SESSION_SECONDS = { min: 900, max: 43200 };

const execFileAsync = promisify(execFile);

/** The Ceph programs this storage kind needs that are not on PATH. */
export function missingCephBinaries(): string[] {
  const dirs = (process.env.PATH ?? "").split(delimiter).filter(Boolean);
  return BINARIES.filter(
    (name) =>
      !dirs.some((dir) => {
        try {
          accessSync(join(dir, name), constants.X_OK);
          return true;
        } catch {
          return false;
        }
      }),
  );
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

interface Daemon {
  name: string;
  child: ChildProcess;
  exited: Promise<unknown>;
}

function running(daemon: Daemon): boolean {
  return daemon.child.exitCode === null && daemon.child.signalCode === null;
}

async function stopDaemon(daemon: Daemon): Promise<void> {
  if (!running(daemon)) return;
  daemon.child.kill("SIGTERM");
  const timer = sleep(STOP_TIMEOUT_MS, "timeout");
  if ((await Promise.race([daemon.exited, timer])) === "timeout" && running(daemon)) {
    daemon.child.kill("SIGKILL");
    await daemon.exited;
  }
}

class Cluster {
  private readonly daemons: Daemon[] = [];
  readonly conf: string;
  private readonly killOnExit = () => {
    for (const daemon of this.daemons) if (running(daemon)) daemon.child.kill("SIGKILL");
  };

  constructor(private readonly dir: string) {
    this.conf = join(dir, "ceph.conf");
    // Should the devstack die without closing us, take the daemons with it.
    process.on("exit", this.killOnExit);
  }

  start(name: string, command: string, args: string[]): void {
    const out = openSync(join(this.dir, "log", `${name}.out`), "a");
    const child = spawn(...diesWithDevstack(command, ["-f", "-c", this.conf, ...args]), { stdio: ["ignore", out, out] });
    closeSync(out);
    this.daemons.push({ name, child, exited: once(child, "exit") });
  }

  /** Throws with the daemon's last words if one of them has died. */
  checkAlive(): void {
    const dead = this.daemons.find((d) => !running(d));
    if (!dead) return;
    const tail = (file: string) => (existsSync(file) ? readFileSync(file, "utf8").trim().split("\n").slice(-10).join("\n") : "");
    throw new Error(`${dead.name} exited (${dead.child.exitCode ?? dead.child.signalCode}):\n${tail(join(this.dir, "log", `${dead.name}.out`))}`);
  }

  async tool(command: string, args: string[]): Promise<string> {
    this.checkAlive();
    try {
      const { stdout } = await execFileAsync(...diesWithDevstack(command, ["-c", this.conf, ...args]), { timeout: TOOL_TIMEOUT_MS });
      return stdout;
    } catch (err) {
      const stderr = (err as { stderr?: string }).stderr?.trim().split("\n").slice(-5).join("\n");
      throw new Error(`${command} ${args.join(" ")} failed: ${stderr || String(err)}`);
    }
  }

  async stopAll(): Promise<void> {
    // The gateway first, the monitor last: each needs the ones after it to shut down cleanly.
    for (const daemon of [...this.daemons].reverse()) await stopDaemon(daemon);
    process.off("exit", this.killOnExit);
  }
}

async function pollUntil(cluster: Cluster, what: string, deadline: number, ready: () => Promise<boolean>): Promise<void> {
  for (;;) {
    cluster.checkAlive();
    if (await ready().catch(() => false)) return;
    if (Date.now() > deadline) throw new Error(`radosgw storage: ${what} not ready in ${START_TIMEOUT_MS / 1000} s`);
    await sleep(200);
  }
}

// cluster.json is written once the monitor and OSD stores exist, so a start
// that died half-way is redone from scratch next time.
async function createCluster(cluster: Cluster, dir: string, identity: ClusterIdentity): Promise<void> {
  for (const sub of ["mon", "osd"]) rmSync(join(dir, sub), { recursive: true, force: true });
  for (const sub of ["mon", "osd/0"]) mkdirSync(join(dir, sub), { recursive: true });
  const monmap = join(dir, "run", "monmap");
  await execFileAsync("monmaptool", ["--create", "--clobber", "--addv", "a", `[v2:127.0.0.1:${identity.monPort}]`, "--fsid", identity.fsid, monmap]);
  await cluster.tool("ceph-mon", ["--mkfs", "-i", "a", "--monmap", monmap]);
  cluster.start("mon.a", "ceph-mon", ["-i", "a"]);
  const osdUuid = randomUUID();
  await cluster.tool("ceph", ["--connect-timeout", "20", "osd", "new", osdUuid, "0"]);
  await cluster.tool("ceph-osd", ["-i", "0", "--mkfs", "--osd-uuid", osdUuid]);
  writeFileSync(join(dir, "cluster.json"), JSON.stringify(identity));
}

async function ensureUser(cluster: Cluster, target: StorageTarget): Promise<void> {
  const known = await cluster.tool("radosgw-admin", ["user", "info", "--uid", UID]).then(
    () => true,
    () => false,
  );
  if (!known) {
    await cluster.tool("radosgw-admin", ["user", "create", "--uid", UID, "--display-name", "Tarnwick devstack", "--access-key", ACCESS_KEY, "--secret-key", SECRET_KEY]);
    // Lets the user hold the policy below: the gateway grants GetSessionToken only through one.
    await cluster.tool("radosgw-admin", ["caps", "add", "--uid", UID, "--caps", "user-policy=*"]);
  }
  const policy = JSON.stringify({ Version: "2012-10-17", Statement: [{ Effect: "Allow", Action: ["sts:GetSessionToken"], Resource: "*" }] });
  const res = await s3Request(target, "POST", "/", {
    query: { Action: "PutUserPolicy", Version: "2010-05-08", UserName: UID, PolicyName: "session-tokens", PolicyDocument: policy },
  });
  const body = await res.text();
  if (!res.ok) throw new Error(`radosgw storage: PutUserPolicy answered ${res.status}: ${body.slice(0, 300)}`);
}

/**
 * sessionTokens turns on the gateway's STS: the storage then offers sessionCredentials, which
 * brings the asked lifetime into SESSION_SECONDS (see ceph_conf.ts for what STS costs).
 */
export async function startRadosgw(options: { dataDir: string; port: number; sessionTokens?: boolean }): Promise<Storage> {
  const missing = missingCephBinaries();
  if (missing.length) throw new Error(`radosgw storage needs Ceph's programs; missing: ${missing.join(", ")} (apt-get install ceph-mon ceph-osd ceph-common radosgw, or use --storage s3rver)`);
  const dir = options.dataDir;
  for (const sub of ["run", "log", "rgw"]) mkdirSync(join(dir, sub), { recursive: true });
  const deadline = Date.now() + START_TIMEOUT_MS;
  const rgwPort = options.port || (await freePort());
  const identityFile = join(dir, "cluster.json");
  const fresh = !existsSync(identityFile);
  const identity: ClusterIdentity = fresh ? { fsid: randomUUID(), monPort: await freePort() } : JSON.parse(readFileSync(identityFile, "utf8"));

  const cluster = new Cluster(dir);
  const endpoint = `http://127.0.0.1:${rgwPort}`;
  const target: StorageTarget = { endpoint, region: REGION, accessKeyId: ACCESS_KEY, secretAccessKey: SECRET_KEY };
  try {
    writeFileSync(cluster.conf, cephConf(dir, identity, rgwPort, options.sessionTokens ?? false));
    if (fresh) await createCluster(cluster, dir, identity);
    else cluster.start("mon.a", "ceph-mon", ["-i", "a"]);
    cluster.start("osd.0", "ceph-osd", ["-i", "0"]);
    cluster.start("client.rgw", "radosgw", ["-n", "client.rgw"]);
    await pollUntil(cluster, "the gateway", deadline, async () => {
      await (await fetch(endpoint, { signal: AbortSignal.timeout(2000) })).arrayBuffer();
      return true;
    });
    await ensureUser(cluster, target);
  } catch (err) {
    await cluster.stopAll();
    throw err;
  }
  const clamp = (seconds: number) => Math.min(Math.max(seconds, SESSION_SECONDS.min), SESSION_SECONDS.max);
  return {
    ...target,
    ...(options.sessionTokens && { sessionCredentials: (seconds: number) => createSessionCredentials(target, clamp(seconds)) }),
    close: () => cluster.stopAll(),
  };
}

export interface SessionCredentials {
  accessKeyId: string;
  secretAccessKey: string;
  sessionToken: string;
  /** ISO 8601, as the gateway set it. */
  expiration: string;
}

/** Temporary credentials for the gateway's user, from its STS (GetSessionToken); needs a gateway started with sessionTokens. */
export async function createSessionCredentials(target: StorageTarget, durationSeconds: number): Promise<SessionCredentials> {
  const res = await s3Request(target, "POST", "/", { query: { Action: "GetSessionToken", Version: "2011-06-15", DurationSeconds: String(durationSeconds) } });
  const body = await res.text();
  const field = (name: string) => new RegExp(`<${name}>([^<]*)</${name}>`).exec(body)?.[1];
  if (!res.ok) throw new Error(`GetSessionToken answered ${res.status} ${field("Code") ?? ""}`.trim());
  const [accessKeyId, secretAccessKey, sessionToken, expiration] = ["AccessKeyId", "SecretAccessKey", "SessionToken", "Expiration"].map(field);
  if (!accessKeyId || !secretAccessKey || !sessionToken || !expiration) throw new Error("GetSessionToken answer lacks credentials");
  return { accessKeyId, secretAccessKey, sessionToken, expiration: new Date(expiration).toISOString() };
}
