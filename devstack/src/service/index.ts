// Local stand-in of the hosted service: JSON over HTTP on loopback, backed by SQLite.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import type { StorageTarget } from "../s3sign.js";
import { openDatabase } from "./db.js";
import { type Context, HttpError, Reply, type Route, compile, match, readBody, send, sendError } from "./http.js";
import { type ServiceStorage, ensureBucket } from "./storage.js";
import { type Identity, type UserRow, userForIdentity, userRoutes } from "./users.js";
import { projectRoutes } from "./projects.js";
import { folderRoutes } from "./folders.js";
import { uploadRoutes } from "./uploads.js";
import { organizationRoutes } from "./organizations.js";
import { paymentRoutes } from "./payments.js";
import { quotaRoutes } from "./quota.js";
import { fileRoutes } from "./files.js";
import { taskRoutes } from "./tasks.js";
import { projectUserRoutes } from "./project_users.js";

export { seedDemo } from "./seed.js";

export interface ServiceOptions {
  port: number;
  dbPath: string;
  storage: ServiceStorage;
  verifyAccessToken: (token: string) => Identity | null;
  publicUrl?: string;
}

const healthRoutes: Route[] = [{ method: "GET", pattern: "/up", open: true, handler: () => ({ status: "ok" }) }];

// Static paths ("/projects/bucket_info", "/folders/by_path") come before the ":id" ones in each list.
const routes = compile([
  ...healthRoutes, ...userRoutes, ...projectRoutes, ...folderRoutes, ...uploadRoutes, ...organizationRoutes,
  ...paymentRoutes, ...quotaRoutes, ...fileRoutes, ...taskRoutes,
  ...projectUserRoutes,
]);

export async function startService(options: ServiceOptions): Promise<{ url: string; close(): Promise<void> }> {
  const db = openDatabase(options.dbPath);
  const base = { db, storage: options.storage, publicUrl: "" };

  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url ?? "/", "http://localhost");
      const { route, params } = match(routes, req.method ?? "GET", url.pathname);
      let user: UserRow | undefined;
      if (!route.open) {
        const auth = /^Bearer (\S+)$/i.exec(req.headers.authorization ?? "");
        const identity = auth ? options.verifyAccessToken(auth[1]) : null;
        if (!identity) throw new HttpError(401, auth ? "Invalid or expired token" : "Missing bearer token");
        user = userForIdentity(db, identity);
      }
      const body = await readBody(req);
      const ctx = { ...base, user, params, query: url.searchParams, body } as Context;
      const result = await route.handler(ctx);
      if (result instanceof Reply) send(res, result.status, result.body, result.contentType);
      else send(res, 200, JSON.stringify(result ?? null));
    } catch (err) {
      if (err instanceof HttpError) return sendError(res, err.status, err.message);
      console.error(`service: ${req.method} ${req.url} failed:`, err);
      sendError(res, 500, "Internal server error");
    }
  });

  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port, "127.0.0.1", () => resolve());
  });
  const listenUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  base.publicUrl = (options.publicUrl ?? listenUrl).replace(/\/$/, "");
  await ensureExistingBuckets(db, options.storage);

  return {
    url: listenUrl,
    close: () =>
      new Promise<void>((resolve) => {
        server.close(() => {
          db.close();
          resolve();
        });
        server.closeAllConnections();
      }),
  };
}

// Seeded or earlier projects keep working against a fresh storage server.
async function ensureExistingBuckets(db: ReturnType<typeof openDatabase>, storage: StorageTarget) {
  const buckets = db.prepare("SELECT DISTINCT s3_bucket FROM projects").all() as { s3_bucket: string }[];
  for (const { s3_bucket } of buckets) {
    try {
      await ensureBucket(storage, s3_bucket);
    } catch (err) {
      console.log(`Warning: could not create bucket ${s3_bucket}: ${(err as Error).message}`);
    }
  }
}
