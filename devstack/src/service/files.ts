// File records of a project's storage objects: queries, statistics, a browse of the storage
// itself, and the sync that reconciles the records with what the bucket holds.
import { type ProjectRow, visibleProject } from "./access.js";
import { type DB, now } from "./db.js";
import { type FolderRow, ensureFolderPath, folderByPath, folderRecord, recalculateStats, asTreePath } from "./folders.js";
import { type Context, HttpError, type Route, queryInt } from "./http.js";
import { folderPathOfKey, formatBytes, projectPrefix, toTreePath } from "./names.js";
import { type StoredObject, listObjects } from "./storage.js";
import { credentialsFor } from "./uploads.js";
import { recordTask } from "./tasks.js";

interface FileRow {
  project_id: string;
  key: string;
  folder_path: string;
  size: number;
  last_modified: string;
}

const fileRecord = (f: { key: string; size: number; last_modified: string }) => ({
  key: f.key,
  name: f.key.slice(f.key.lastIndexOf("/") + 1),
  size: f.size,
  last_modified: f.last_modified,
  formatted_size: formatBytes(f.size),
});

const MAX_PER_PAGE = 1000;

/**
 * GET /projects/:id/db_files: a bare list of file records, or, when "page" or "per_page" is in
 * the query, the paginated object (page 1 and 50 per page by default). "folder_path" (a tree or
 * slash path) keeps the files lying directly in that folder.
 */
function dbFiles({ db, user, params, query }: Context) {
  const p = visibleProject(db, user, params.id);
  const folder = query.get("folder_path");
  const where = folder ? "project_id = @p AND folder_path = @folder" : "project_id = @p";
  const args = { p: p.id, folder: folder ? asTreePath(folder) : "" };
  if (!query.has("page") && !query.has("per_page")) {
    return (db.prepare(`SELECT * FROM files WHERE ${where} ORDER BY key`).all(args) as FileRow[]).map(fileRecord);
  }
  const page = Math.max(queryInt(query, "page") ?? 1, 1);
  const perPage = queryInt(query, "per_page") || 50;
  if (perPage > MAX_PER_PAGE) throw new HttpError(422, `"per_page" must be at most ${MAX_PER_PAGE}`);
  const { n } = db.prepare(`SELECT COUNT(*) AS n FROM files WHERE ${where}`).get(args) as { n: number };
  const rows = db.prepare(`SELECT * FROM files WHERE ${where} ORDER BY key LIMIT @limit OFFSET @offset`)
    .all({ ...args, limit: perPage, offset: (page - 1) * perPage }) as FileRow[];
  return { files: rows.map(fileRecord), page, per_page: perPage, total_count: n, total_pages: Math.ceil(n / perPage) };
}

function statistics(files: number, size: number, folders: number, lastUpdated: string) {
  return { total_files: files, total_size: size, total_folders: folders, formatted_size: formatBytes(size), last_updated: lastUpdated };
}

function dbStatistics({ db, user, params }: Context) {
  const p = visibleProject(db, user, params.id);
  const f = db.prepare("SELECT COUNT(*) AS n, COALESCE(SUM(size), 0) AS size, MAX(last_modified) AS last FROM files WHERE project_id = ?")
    .get(p.id) as { n: number; size: number; last: string | null };
  const d = db.prepare("SELECT COUNT(*) AS n, MAX(updated_at) AS last FROM folders WHERE project_id = ?").get(p.id) as { n: number; last: string | null };
  const last = [f.last, d.last, p.updated_at].filter((x): x is string => !!x).sort().pop()!;
  return statistics(f.n, f.size, d.n, last);
}

/** The project's objects in storage; folder markers (keys ending in "/") are told apart. */
async function listProject({ storage }: Context, p: ProjectRow, subPath = "") {
  const prefix = projectPrefix(p.label) + (subPath ? `${subPath}/` : "");
  let objects: StoredObject[];
  try {
    objects = await listObjects(storage, p.s3_bucket, prefix);
  } catch (err) {
    throw new HttpError(502, `Storage listing failed: ${(err as Error).message}`);
  }
  return { prefix, files: objects.filter((o) => !o.key.endsWith("/")), markers: objects.filter((o) => o.key.endsWith("/")) };
}

/** Every folder tree path that a listing implies: each key's folder and all of its ancestors. */
function folderPaths(prefix: string, objects: StoredObject[]): Set<string> {
  const paths = new Set<string>();
  for (const o of objects) {
    const labels = folderPathOfKey(prefix, o.key.endsWith("/") ? o.key + "x" : o.key).split(".").filter(Boolean);
    for (let i = 1; i <= labels.length; i++) paths.add(labels.slice(0, i).join("."));
  }
  return paths;
}

async function s3Statistics(ctx: Context) {
  const p = visibleProject(ctx.db, ctx.user, ctx.params.id);
  const { prefix, files, markers } = await listProject(ctx, p);
  const size = files.reduce((sum, o) => sum + o.size, 0);
  const last = [...files, ...markers].map((o) => o.lastModified).sort().pop() ?? now();
  return statistics(files.length, size, folderPaths(prefix, [...files, ...markers]).size, last);
}

/**
 * GET /projects/:id/s3_browse?path=a/b: the folders directly inside a slash path of the project's
 * storage, sized from a real listing. "folders" holds folder records (the form the program's
 * folder browser decodes; the other client form, with numeric ids, cannot be served by the same
 * answer), each also naming its "key"; a folder that sync has not recorded yet has its key as id.
 */
async function s3Browse(ctx: Context) {
  const { db, user, params, query, storage } = ctx;
  const p = visibleProject(db, user, params.id);
  const path = (query.get("path") ?? "").replace(/^\/+|\/+$/g, "");
  const { prefix, files, markers } = await listProject(ctx, p, path);
  const children = new Map<string, StoredObject[]>();
  for (const o of [...files, ...markers]) {
    const rest = o.key.slice(prefix.length);
    const slash = rest.indexOf("/");
    if (slash <= 0) continue;
    const list = children.get(rest.slice(0, slash)) ?? [];
    list.push(o);
    children.set(rest.slice(0, slash), list);
  }
  const parentTree = toTreePath(path);
  const parent = parentTree ? folderByPath(db, p.id, parentTree) : undefined;
  const folders = [...children].sort(([a], [b]) => a.localeCompare(b)).map(([childName, objects]) => {
    const key = `${prefix}${childName}/`;
    const tree = toTreePath(path ? `${path}/${childName}` : childName);
    const record: FolderRow | undefined = folderByPath(db, p.id, tree);
    const stored = objects.filter((o) => !o.key.endsWith("/"));
    const newest = objects.map((o) => o.lastModified).sort().pop()!;
    return {
      ...(record ? folderRecord(record) : {
        id: key, project_id: p.id, parent_folder_id: parent?.id, name: childName, path: tree, depth: tree.split(".").length,
        created_at: newest, updated_at: newest,
      }),
      size_bytes: stored.reduce((sum, o) => sum + o.size, 0),
      object_count: stored.length,
      key,
      type: "folder",
      source: record ? "database" : "s3",
    };
  });
  return { folders, temporary_credentials: await credentialsFor(p, storage, 3600), path };
}

/** Makes the file and folder records match the bucket; only folders a sync discovered are removed. */
function reconcile(db: DB, p: ProjectRow, prefix: string, files: StoredObject[], markers: StoredObject[]) {
  const counts = { files_added: 0, files_removed: 0, folders_added: 0, folders_removed: 0 };
  const listed = new Set(files.map((o) => o.key));
  const known = new Set((db.prepare("SELECT key FROM files WHERE project_id = ?").all(p.id) as { key: string }[]).map((r) => r.key));
  const upsert = db.prepare(`INSERT INTO files (project_id, key, folder_path, size, last_modified) VALUES (?, ?, ?, ?, ?)
    ON CONFLICT (project_id, key) DO UPDATE SET folder_path = excluded.folder_path, size = excluded.size, last_modified = excluded.last_modified`);
  for (const o of files) {
    if (!known.has(o.key)) counts.files_added++;
    upsert.run(p.id, o.key, folderPathOfKey(prefix, o.key), o.size, o.lastModified);
  }
  const remove = db.prepare("DELETE FROM files WHERE project_id = ? AND key = ?");
  for (const key of known) if (!listed.has(key)) counts.files_removed += remove.run(p.id, key).changes;

  const paths = folderPaths(prefix, [...files, ...markers]);
  for (const path of [...paths].sort()) counts.folders_added += ensureFolderPath(db, p.id, path, "s3").made.length;
  const gone = (db.prepare("SELECT id, path FROM folders WHERE project_id = ? AND source = 's3' ORDER BY depth").all(p.id) as
    { id: string; path: string }[]).filter((f) => !paths.has(f.path));
  const drop = db.prepare("DELETE FROM folders WHERE id = ?");
  // Children go with their parent (the cascade); each removed record is counted once.
  const before = (db.prepare("SELECT COUNT(*) AS n FROM folders WHERE project_id = ?").get(p.id) as { n: number }).n;
  for (const f of gone) drop.run(f.id);
  counts.folders_removed = before - (db.prepare("SELECT COUNT(*) AS n FROM folders WHERE project_id = ?").get(p.id) as { n: number }).n;
  recalculateStats(db, p.id);
  return counts;
}

async function syncS3(ctx: Context) {
  const { db, user, params } = ctx;
  const p = visibleProject(db, user, params.id);
  const startedAt = now();
  let listing: Awaited<ReturnType<typeof listProject>>;
  try {
    listing = await listProject(ctx, p);
  } catch (err) {
    recordTask(db, p.id, "sync_s3", projectPrefix(p.label), "failed");
    throw err;
  }
  const counts = db.transaction(() => reconcile(db, p, listing.prefix, listing.files, listing.markers))();
  recordTask(db, p.id, "sync_s3", listing.prefix, "completed");
  return {
    success: true,
    message: `Synced ${listing.files.length} files from storage`,
    ...counts,
    started_at: startedAt,
    completed_at: now(),
  };
}

export const fileRoutes: Route[] = [
  { method: "GET", pattern: "/projects/:id/db_files", handler: dbFiles },
  { method: "GET", pattern: "/projects/:id/db_statistics", handler: dbStatistics },
  { method: "GET", pattern: "/projects/:id/s3_statistics", handler: s3Statistics },
  { method: "GET", pattern: "/projects/:id/s3_browse", handler: s3Browse },
  { method: "POST", pattern: "/projects/:id/sync_s3", handler: syncS3 },
];
