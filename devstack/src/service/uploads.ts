// Upload-session records and the temporary storage credentials of a project.
import { type ProjectRow, visibleProject } from "./access.js";
import { type DB, newId, now } from "./db.js";
import { type Context, HttpError, type Route, bodyObject, created, oneOf, optInt, optTable, optText } from "./http.js";
import { projectPrefix } from "./names.js";
import { type ServiceStorage, ensureBucket } from "./storage.js";
import { keyPairCredentials } from "../storage/key_pair_credentials.js";

interface SessionRow {
  id: string;
  project_id: string;
  user_id: string;
  target_path: string | null;
  bytes_total: number;
  objects_total: number;
  status: string;
  meta: string;
  started_at: string;
  finished_at: string | null;
  created_at: string;
  updated_at: string;
}

const STATUSES = ["in_progress", "completed", "failed", "cancelled"] as const;
const FINISHED = new Set<string>(["completed", "failed", "cancelled"]);

function sessionRecord(s: SessionRow) {
  const meta = JSON.parse(s.meta) as Record<string, unknown>;
  return {
    id: s.id,
    project_id: s.project_id,
    user_id: s.user_id,
    target_path: s.target_path || undefined,
    bytes_total: s.bytes_total || undefined,
    objects_total: s.objects_total || undefined,
    status: s.status,
    meta: Object.keys(meta).length ? meta : undefined,
    started_at: s.started_at,
    finished_at: s.finished_at ?? undefined,
    created_at: s.created_at,
    updated_at: s.updated_at,
  };
}

function sessionById(db: DB, projectId: string, id: string): SessionRow {
  const row = db.prepare("SELECT * FROM upload_sessions WHERE project_id = ? AND id = ?").get(projectId, id) as SessionRow | undefined;
  if (!row) throw new HttpError(404, "Upload session not found");
  return row;
}

function counts(o: Record<string, unknown>) {
  const bytes = optInt(o, "bytes_total");
  const objects = optInt(o, "objects_total");
  if ((bytes ?? 0) < 0 || (objects ?? 0) < 0) throw new HttpError(422, "totals cannot be negative");
  return { bytes, objects };
}

function createSession({ db, user, params, body }: Context) {
  const p = visibleProject(db, user, params.id);
  const o = bodyObject(body, "upload_session");
  const { bytes, objects } = counts(o);
  const t = now();
  const row: SessionRow = {
    id: newId(), project_id: p.id, user_id: user.id, target_path: optText(o, "target_path") || null,
    bytes_total: bytes ?? 0, objects_total: objects ?? 0, status: "in_progress",
    meta: JSON.stringify(optTable(o, "meta") ?? {}), started_at: t, finished_at: null, created_at: t, updated_at: t,
  };
  db.prepare(`INSERT INTO upload_sessions (id, project_id, user_id, target_path, bytes_total, objects_total, status, meta,
      started_at, finished_at, created_at, updated_at)
    VALUES (@id, @project_id, @user_id, @target_path, @bytes_total, @objects_total, @status, @meta,
      @started_at, @finished_at, @created_at, @updated_at)`).run(row);
  return created(sessionRecord(row));
}

function updateSession({ db, user, params, body }: Context) {
  const p = visibleProject(db, user, params.id);
  const s = sessionById(db, p.id, params.sessionId);
  const o = bodyObject(body, "upload_session");
  const statusText = optText(o, "status");
  const status = statusText === undefined ? s.status : oneOf(statusText, STATUSES, "status");
  if (FINISHED.has(s.status) && status !== s.status) throw new HttpError(422, `Upload session is already ${s.status}`);
  const { bytes, objects } = counts(o);
  const meta = optTable(o, "meta");
  const finishedAt = optText(o, "finished_at");
  if (finishedAt !== undefined && Number.isNaN(Date.parse(finishedAt))) throw new HttpError(422, '"finished_at" must be a time');
  const t = now();
  const next: SessionRow = {
    ...s,
    status,
    bytes_total: bytes ?? s.bytes_total,
    objects_total: objects ?? s.objects_total,
    meta: meta ? JSON.stringify({ ...JSON.parse(s.meta), ...meta }) : s.meta,
    finished_at: finishedAt ? new Date(finishedAt).toISOString() : s.finished_at ?? (FINISHED.has(status) ? t : null),
    updated_at: t,
  };
  db.prepare(`UPDATE upload_sessions SET status = @status, bytes_total = @bytes_total, objects_total = @objects_total,
    meta = @meta, finished_at = @finished_at, updated_at = @updated_at WHERE id = @id`).run(next);
  return sessionRecord(next);
}

const MAX_DURATION = 43200;

/**
 * Credentials for the storage server itself. Where the storage has an STS (radosgw) they are real
 * temporary keys with the expiry it set, at least 900 s, as its GetSessionToken accepts no less.
 * s3rver has a single key pair and ignores tokens, so there the temporary part is a random session
 * token and the asked expiry, which the client's cache runs on.
 */
export async function credentialsFor(p: ProjectRow, storage: ServiceStorage, seconds: number) {
  const prefix = projectPrefix(p.label);
  const keys = storage.sessionCredentials ? await storage.sessionCredentials(seconds) : keyPairCredentials(storage, seconds);
  return {
    access_key_id: keys.accessKeyId,
    secret_access_key: keys.secretAccessKey,
    session_token: keys.sessionToken,
    expiration: keys.expiration,
    bucket: p.s3_bucket,
    region: p.s3_region,
    folder: prefix.slice(0, -1),
    endpoint: storage.endpoint,
    key_prefix: prefix,
    allowed_prefix: prefix,
    force_path_style: true,
  };
}

export const uploadRoutes: Route[] = [
  {
    method: "GET",
    pattern: "/projects/:id/upload_sessions",
    handler: ({ db, user, params, query }) => {
      const p = visibleProject(db, user, params.id);
      const status = query.get("status");
      const rows = (status
        ? db.prepare("SELECT * FROM upload_sessions WHERE project_id = ? AND status = ? ORDER BY created_at DESC").all(p.id, status)
        : db.prepare("SELECT * FROM upload_sessions WHERE project_id = ? ORDER BY created_at DESC").all(p.id)) as SessionRow[];
      return rows.map(sessionRecord);
    },
  },
  { method: "POST", pattern: "/projects/:id/upload_sessions", handler: createSession },
  {
    method: "GET",
    pattern: "/projects/:id/upload_sessions/:sessionId",
    handler: ({ db, user, params }) => sessionRecord(sessionById(db, visibleProject(db, user, params.id).id, params.sessionId)),
  },
  { method: "PATCH", pattern: "/projects/:id/upload_sessions/:sessionId", handler: updateSession },
  {
    method: "POST",
    pattern: "/projects/:id/s3_credentials",
    handler: async ({ db, user, params, body, storage }) => {
      const p = visibleProject(db, user, params.id);
      const seconds = optInt(body === undefined ? {} : bodyObject(body), "duration_seconds") ?? 3600;
      if (seconds < 1 || seconds > MAX_DURATION) throw new HttpError(422, `duration_seconds must be between 1 and ${MAX_DURATION}`);
      // Projects seeded while the service ran have no bucket yet; the credentials must be usable.
      await ensureBucket(storage, p.s3_bucket);
      return credentialsFor(p, storage, seconds);
    },
  },
];
