// Folder records of a project: tree paths made from names and parents, lookups, batches and statistics.
import { visibleProject } from "./access.js";
import { type DB, newId, now } from "./db.js";
import {
  type Context, HttpError, type Route, bodyObject, created, name, noContent, optInt, optText, queryInt, tableList, textList,
} from "./http.js";
import { toLabel, toTreePath } from "./names.js";

export interface FolderRow {
  id: string;
  project_id: string;
  parent_folder_id: string | null;
  name: string;
  path: string;
  depth: number;
  size_bytes: number;
  object_count: number;
  source: string;
  created_at: string;
  updated_at: string;
}

export function folderRecord(f: FolderRow) {
  return {
    id: f.id,
    project_id: f.project_id,
    parent_folder_id: f.parent_folder_id ?? undefined,
    name: f.name,
    path: f.path,
    depth: f.depth,
    size_bytes: f.size_bytes,
    object_count: f.object_count,
    created_at: f.created_at,
    updated_at: f.updated_at,
  };
}

// Tree-path tests without LIKE: "_" is a LIKE wildcard and is common in labels.
const UNDER = (col: string, param: string) => `substr(${col}, 1, length(${param}) + 1) = ${param} || '.'`;

const ORDER = "ORDER BY depth, path";

function folderById(db: DB, projectId: string, id: string): FolderRow {
  const row = db.prepare("SELECT * FROM folders WHERE project_id = ? AND id = ?").get(projectId, id) as FolderRow | undefined;
  if (!row) throw new HttpError(404, "Folder not found");
  return row;
}

export function folderByPath(db: DB, projectId: string, path: string): FolderRow | undefined {
  return db.prepare("SELECT * FROM folders WHERE project_id = ? AND path = ?").get(projectId, path) as FolderRow | undefined;
}

/** A new folder named `folderName` inside `parent` (top level when null); its path comes from the label rule. */
export function insertFolder(db: DB, projectId: string, folderName: string, parent: FolderRow | null, source = "api"): FolderRow {
  const label = toLabel(folderName);
  const path = parent ? `${parent.path}.${label}` : label;
  if (folderByPath(db, projectId, path)) throw new HttpError(422, `Folder ${path} already exists`);
  const t = now();
  const row: FolderRow = {
    id: newId(), project_id: projectId, parent_folder_id: parent?.id ?? null, name: folderName, path,
    depth: path.split(".").length, size_bytes: 0, object_count: 0, source, created_at: t, updated_at: t,
  };
  db.prepare(`INSERT INTO folders (id, project_id, parent_folder_id, name, path, depth, size_bytes, object_count, source, created_at, updated_at)
    VALUES (@id, @project_id, @parent_folder_id, @name, @path, @depth, @size_bytes, @object_count, @source, @created_at, @updated_at)`).run(row);
  return row;
}

/** Makes a tree path and its missing ancestors; reports which records are new. */
export function ensureFolderPath(db: DB, projectId: string, path: string, source = "api"): { folder: FolderRow; made: FolderRow[] } {
  const made: FolderRow[] = [];
  let parent: FolderRow | null = null;
  for (const label of path.split(".")) {
    const here: string = parent ? `${parent.path}.${label}` : label;
    let row = folderByPath(db, projectId, here);
    if (!row) {
      row = insertFolder(db, projectId, label, parent, source);
      made.push(row);
    }
    parent = row;
  }
  return { folder: parent!, made };
}

/** Sets every folder's size and object count from the file records at or below it. */
export function recalculateStats(db: DB, projectId: string): number {
  return db.prepare(`UPDATE folders SET
      size_bytes = (SELECT COALESCE(SUM(f.size), 0) FROM files f WHERE f.project_id = folders.project_id
        AND (f.folder_path = folders.path OR ${UNDER("f.folder_path", "folders.path")})),
      object_count = (SELECT COUNT(*) FROM files f WHERE f.project_id = folders.project_id
        AND (f.folder_path = folders.path OR ${UNDER("f.folder_path", "folders.path")})),
      updated_at = @t
    WHERE project_id = @p`).run({ p: projectId, t: now() }).changes;
}

/** Accepts a tree path ("a.b") or a slash path ("a/b") and gives the tree path. */
export const asTreePath = (path: string) => (path.includes("/") || path.includes("\\") ? toTreePath(path) : path.split(".").map(toLabel).join("."));

/**
 * GET /projects/:id/folders answers a list of folder records in every form. The contents
 * form (an object with "folders" and "files") is not served here: the list is what folder
 * registration reads, and the same request cannot answer both shapes.
 * Filters: parent_folder_id (empty = top level), path (that folder and everything below it), depth.
 */
function listFolders({ db, user, params, query }: Context) {
  const p = visibleProject(db, user, params.id);
  const all = (sql: string, args: Record<string, unknown> = {}): ReturnType<typeof folderRecord>[] =>
    (db.prepare(`SELECT * FROM folders WHERE project_id = @p ${sql} ${ORDER}`).all({ p: p.id, ...args }) as FolderRow[]).map(folderRecord);
  if (query.has("parent_folder_id")) {
    const parent = query.get("parent_folder_id");
    return parent ? all("AND parent_folder_id = @parent", { parent }) : all("AND parent_folder_id IS NULL");
  }
  const path = query.get("path");
  if (path) {
    const tree = asTreePath(path);
    return all(`AND (path = @tree OR ${UNDER("path", "@tree")})`, { tree });
  }
  const depth = queryInt(query, "depth");
  if (depth !== undefined) return all("AND depth = @depth", { depth });
  return all("");
}

function createFolder({ db, user, params, body }: Context) {
  const p = visibleProject(db, user, params.id);
  const o = bodyObject(body, "folder");
  const folderName = name(o, "name");
  const parentId = optText(o, "parent_folder_id");
  const parent = parentId ? folderById(db, p.id, parentId) : null;
  return created(folderRecord(insertFolder(db, p.id, folderName, parent)));
}

function updateFolder({ db, user, params, body }: Context) {
  const p = visibleProject(db, user, params.id);
  const folder = folderById(db, p.id, params.folderId);
  const o = bodyObject(body, "folder");
  const newName = o.name === undefined ? undefined : name(o, "name");
  const parentId = optText(o, "parent_folder_id");
  const size = optInt(o, "size_bytes");
  const count = optInt(o, "object_count");
  if ((size ?? 0) < 0 || (count ?? 0) < 0) throw new HttpError(422, "statistics cannot be negative");
  const t = now();
  db.transaction(() => {
    if (newName !== undefined || parentId !== undefined) {
      const parent = parentId === undefined
        ? (folder.parent_folder_id ? folderById(db, p.id, folder.parent_folder_id) : null)
        : parentId ? folderById(db, p.id, parentId) : null;
      if (parent && (parent.id === folder.id || parent.path.startsWith(folder.path + "."))) {
        throw new HttpError(422, "A folder cannot be moved into itself");
      }
      const label = toLabel(newName ?? folder.name);
      const path = parent ? `${parent.path}.${label}` : label;
      if (path !== folder.path && folderByPath(db, p.id, path)) throw new HttpError(422, `Folder ${path} already exists`);
      const shift = path.split(".").length - folder.depth;
      db.prepare(`UPDATE folders SET path = @path || substr(path, length(@old) + 1), depth = depth + @shift, updated_at = @t
        WHERE project_id = @p AND (path = @old OR ${UNDER("path", "@old")})`).run({ path, old: folder.path, shift, t, p: p.id });
      db.prepare("UPDATE folders SET name = ?, parent_folder_id = ? WHERE id = ?").run(newName ?? folder.name, parent?.id ?? null, folder.id);
    }
    if (size !== undefined) db.prepare("UPDATE folders SET size_bytes = ?, updated_at = ? WHERE id = ?").run(size, t, folder.id);
    if (count !== undefined) db.prepare("UPDATE folders SET object_count = ?, updated_at = ? WHERE id = ?").run(count, t, folder.id);
  })();
  return folderRecord(folderById(db, p.id, folder.id));
}

function related(kind: "ancestors" | "descendants") {
  return ({ db, user, params }: Context) => {
    const p = visibleProject(db, user, params.id);
    const f = folderById(db, p.id, params.folderId);
    const cond = kind === "ancestors" ? UNDER("@path", "path") : UNDER("path", "@path");
    return (db.prepare(`SELECT * FROM folders WHERE project_id = @p AND ${cond} ${ORDER}`).all({ p: p.id, path: f.path }) as FolderRow[])
      .map(folderRecord);
  };
}

function batchCreate({ db, user, params, body }: Context) {
  const p = visibleProject(db, user, params.id);
  const paths = textList(bodyObject(body), "folders");
  const made: FolderRow[] = [];
  const errors: string[] = [];
  let existing = 0;
  db.transaction(() => {
    for (const raw of paths) {
      const tree = asTreePath(raw);
      if (!tree) {
        errors.push(`invalid folder path: ${JSON.stringify(raw)}`);
        continue;
      }
      const result = ensureFolderPath(db, p.id, tree);
      if (result.made.length) made.push(...result.made);
      else existing++;
    }
  })();
  return { created_folders: made.map(folderRecord), created_count: made.length, existing_count: existing, errors: errors.length ? errors : undefined };
}

function batchCheck({ db, user, params, body }: Context) {
  const p = visibleProject(db, user, params.id);
  const paths = textList(bodyObject(body), "paths").map(asTreePath);
  const found = paths.map((path) => folderByPath(db, p.id, path)).filter((f): f is FolderRow => !!f);
  return { existing_folders: found.map(folderRecord) };
}

function batchUpdateStats({ db, user, params, body }: Context) {
  const p = visibleProject(db, user, params.id);
  const updates = tableList(bodyObject(body), "updates");
  const failed: Record<string, unknown>[] = [];
  let successful = 0;
  const set = db.prepare("UPDATE folders SET size_bytes = ?, object_count = ?, updated_at = ? WHERE project_id = ? AND id = ?");
  db.transaction(() => {
    for (const u of updates) {
      try {
        const id = name(u, "folder_id");
        const size = optInt(u, "size_bytes") ?? 0;
        const count = optInt(u, "object_count") ?? 0;
        if (size < 0 || count < 0) throw new HttpError(422, "statistics cannot be negative");
        if (set.run(size, count, now(), p.id, id).changes === 0) throw new HttpError(404, "Folder not found");
        successful++;
      } catch (err) {
        if (!(err instanceof HttpError)) throw err;
        failed.push({ folder_id: u.folder_id ?? null, error: err.message });
      }
    }
  })();
  return { successful, failed };
}

function recalculate({ db, user, params }: Context) {
  const p = visibleProject(db, user, params.id);
  return { message: "Folder statistics recalculated", folders_updated: recalculateStats(db, p.id) };
}

export const folderRoutes: Route[] = [
  { method: "GET", pattern: "/projects/:id/folders", handler: listFolders },
  { method: "POST", pattern: "/projects/:id/folders", handler: createFolder },
  {
    method: "GET",
    pattern: "/projects/:id/folders/by_path",
    handler: ({ db, user, params, query }) => {
      const p = visibleProject(db, user, params.id);
      const f = folderByPath(db, p.id, asTreePath(query.get("path") ?? ""));
      if (!f) throw new HttpError(404, "Folder not found");
      return folderRecord(f);
    },
  },
  { method: "POST", pattern: "/projects/:id/folders/batch_create", handler: batchCreate },
  { method: "POST", pattern: "/projects/:id/folders/batch_check_existence", handler: batchCheck },
  { method: "PATCH", pattern: "/projects/:id/folders/batch_update_stats", handler: batchUpdateStats },
  // Both recount from the file records; the second name is kept because the client calls both.
  { method: "POST", pattern: "/projects/:id/folders/refresh_all_stats", handler: recalculate },
  { method: "POST", pattern: "/projects/:id/folders/recalculate_stats", handler: recalculate },
  {
    method: "GET",
    pattern: "/projects/:id/folders/:folderId",
    handler: ({ db, user, params }) => folderRecord(folderById(db, visibleProject(db, user, params.id).id, params.folderId)),
  },
  { method: "GET", pattern: "/projects/:id/folders/:folderId/ancestors", handler: related("ancestors") },
  { method: "GET", pattern: "/projects/:id/folders/:folderId/descendants", handler: related("descendants") },
  { method: "PATCH", pattern: "/projects/:id/folders/:folderId", handler: updateFolder },
  {
    method: "DELETE",
    pattern: "/projects/:id/folders/:folderId",
    handler: ({ db, user, params }) => {
      const p = visibleProject(db, user, params.id);
      db.prepare("DELETE FROM folders WHERE id = ?").run(folderById(db, p.id, params.folderId).id);
      return noContent();
    },
  },
];
