// A project's task records and the ZIP request that makes one.
import { visibleProject } from "./access.js";
import { type DB, newId, now } from "./db.js";
import { type Context, HttpError, type Route, bodyObject, created, textList } from "./http.js";
import { projectPrefix } from "./names.js";
import { listObjects } from "./storage.js";

interface TaskRow {
  id: string;
  project_id: string;
  task_type: string;
  task_sourcepath: string | null;
  status: string;
  created_at: string;
  updated_at: string;
}

const taskRecord = (t: TaskRow) => ({ ...t, task_sourcepath: t.task_sourcepath || undefined });

export function recordTask(db: DB, projectId: string, type: string, sourcePath: string, status: string): TaskRow {
  const t = now();
  const row: TaskRow = { id: newId(), project_id: projectId, task_type: type, task_sourcepath: sourcePath, status, created_at: t, updated_at: t };
  db.prepare(`INSERT INTO tasks (id, project_id, task_type, task_sourcepath, status, created_at, updated_at)
    VALUES (@id, @project_id, @task_type, @task_sourcepath, @status, @created_at, @updated_at)`).run(row);
  return row;
}

/**
 * Records a ZIP request for keys of the project (relative to its prefix, or full keys; a key
 * ending in "/" stands for everything below it). Every key must name something in storage. No
 * archive is built here: the program packs its ZIP downloads itself and does not read this answer.
 */
async function downloadZip({ db, user, params, body, storage }: Context) {
  const p = visibleProject(db, user, params.id);
  const keys = textList(bodyObject(body), "keys");
  if (!keys.length) throw new HttpError(422, "keys can't be empty");
  const prefix = projectPrefix(p.label);
  const full = keys.map((k) => (k.startsWith(prefix) ? k : prefix + k.replace(/^\/+/, "")));
  const stored = (await listObjects(storage, p.s3_bucket, prefix)).map((o) => o.key);
  const missing = full.filter((k) => !stored.some((s) => (k.endsWith("/") ? s.startsWith(k) : s === k)));
  if (missing.length) throw new HttpError(422, `Not found in storage: ${missing.join(", ")}`);
  return created(taskRecord(recordTask(db, p.id, "download_zip", full.join(", "), "pending")));
}

export const taskRoutes: Route[] = [
  {
    method: "GET",
    pattern: "/projects/:id/tasks",
    handler: ({ db, user, params }) => {
      const p = visibleProject(db, user, params.id);
      return (db.prepare("SELECT * FROM tasks WHERE project_id = ? ORDER BY created_at DESC, rowid DESC").all(p.id) as TaskRow[]).map(taskRecord);
    },
  },
  { method: "POST", pattern: "/projects/:id/download_zip", handler: downloadZip },
];
