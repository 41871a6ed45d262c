// Direct members of a project: read by anyone who sees the project, changed by its managers.
import { requireProjectManager, visibleProject } from "./access.js";
import type { DB } from "./db.js";
import { type Context, HttpError, type Route, bodyObject, created, name, noContent, oneOf, textList } from "./http.js";
import { asTreePath } from "./folders.js";
import { userByEmail } from "./users.js";

interface ProjectUserRow {
  project_id: string;
  user_id: string;
  role: string;
  allowed_paths: string;
}

const ROLES = ["admin", "member", "viewer"] as const;

function record(r: ProjectUserRow) {
  const paths = JSON.parse(r.allowed_paths) as string[];
  return { project_id: r.project_id, user_id: r.user_id, role: r.role, allowed_paths: paths.length ? paths : undefined };
}

function memberOf(db: DB, projectId: string, userId: string): ProjectUserRow {
  const row = db.prepare("SELECT * FROM project_users WHERE project_id = ? AND user_id = ?").get(projectId, userId) as ProjectUserRow | undefined;
  if (!row) throw new HttpError(404, "Project member not found");
  return row;
}

/** Role and allowed paths of a member request; the paths are kept as tree paths. */
function terms(o: Record<string, unknown>) {
  const role = oneOf(name(o, "role"), ROLES, "role");
  const paths = textList(o, "allowed_paths", false).map(asTreePath).filter(Boolean);
  return { role, allowed_paths: JSON.stringify(paths) };
}

function addMember({ db, user, params, body }: Context) {
  const p = visibleProject(db, user, params.id);
  requireProjectManager(db, user, p);
  const o = bodyObject(body, "user");
  const target = userByEmail(db, name(o, "email"));
  if (!target) throw new HttpError(404, "User not found");
  const row: ProjectUserRow = { project_id: p.id, user_id: target.id, ...terms(o) };
  if (target.id === p.created_by || db.prepare("SELECT 1 FROM project_users WHERE project_id = ? AND user_id = ?").get(p.id, target.id)) {
    throw new HttpError(422, "User is already a member of this project");
  }
  db.prepare("INSERT INTO project_users (project_id, user_id, role, allowed_paths) VALUES (@project_id, @user_id, @role, @allowed_paths)").run(row);
  return created(record(row));
}

function updateMember({ db, user, params, body }: Context) {
  const p = visibleProject(db, user, params.id);
  requireProjectManager(db, user, p);
  const next: ProjectUserRow = { ...memberOf(db, p.id, params.userId), ...terms(bodyObject(body, "user")) };
  db.prepare("UPDATE project_users SET role = @role, allowed_paths = @allowed_paths WHERE project_id = @project_id AND user_id = @user_id").run(next);
  return record(next);
}

export const projectUserRoutes: Route[] = [
  {
    method: "GET",
    pattern: "/projects/:id/project_users",
    handler: ({ db, user, params }) => {
      const p = visibleProject(db, user, params.id);
      return (db.prepare("SELECT pu.* FROM project_users pu JOIN users u ON u.id = pu.user_id WHERE pu.project_id = ? ORDER BY u.created_at")
        .all(p.id) as ProjectUserRow[]).map(record);
    },
  },
  { method: "POST", pattern: "/projects/:id/project_users", handler: addMember },
  { method: "PATCH", pattern: "/projects/:id/project_users/:userId", handler: updateMember },
  {
    method: "DELETE",
    pattern: "/projects/:id/project_users/:userId",
    handler: ({ db, user, params }) => {
      const p = visibleProject(db, user, params.id);
      requireProjectManager(db, user, p);
      db.prepare("DELETE FROM project_users WHERE project_id = ? AND user_id = ?").run(p.id, memberOf(db, p.id, params.userId).user_id);
      return noContent();
    },
  },
];
