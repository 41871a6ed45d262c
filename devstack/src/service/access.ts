// Who may see and change what. Things a user may not see answer 404 (their existence is not
// revealed); things they may see but not change answer 403.
import type { DB } from "./db.js";
import { HttpError } from "./http.js";
import type { UserRow } from "./users.js";

export interface ProjectRow {
  id: string;
  project_name: string;
  label: string;
  project_start_date: string | null;
  project_end_date: string | null;
  notes: string | null;
  created_by: string;
  status: string;
  s3_bucket: string;
  s3_region: string;
  organization_id: string | null;
  created_at: string;
  updated_at: string;
}

/** SQL condition: the project `p` is visible to @me (creator, project member or organization member). */
export const PROJECT_VISIBLE = `(p.created_by = @me
  OR p.id IN (SELECT project_id FROM project_users WHERE user_id = @me)
  OR p.organization_id IN (SELECT organization_id FROM organization_users WHERE user_id = @me))`;

export function visibleProject(db: DB, user: UserRow, id: string): ProjectRow {
  const row = db.prepare(`SELECT p.* FROM projects p WHERE p.id = @id AND ${PROJECT_VISIBLE}`).get({ id, me: user.id });
  if (!row) throw new HttpError(404, "Project not found");
  return row as ProjectRow;
}

export function orgRole(db: DB, userId: string, orgId: string): string | undefined {
  const row = db.prepare("SELECT role FROM organization_users WHERE organization_id = ? AND user_id = ?").get(orgId, userId) as
    | { role: string }
    | undefined;
  return row?.role;
}

/** The caller's role in an organization they belong to; 404 for any other organization. */
export function memberRole(db: DB, user: UserRow, orgId: string): string {
  const role = orgRole(db, user.id, orgId);
  if (!role) throw new HttpError(404, "Organization not found");
  return role;
}

export function requireOrgAdmin(db: DB, user: UserRow, orgId: string): void {
  if (memberRole(db, user, orgId) !== "admin") throw new HttpError(403, "Only organization admins can do this");
}

/** Changing a project (its record, members, deletion) is for its creator, its admins and its organization's admins. */
export function requireProjectManager(db: DB, user: UserRow, p: ProjectRow): void {
  if (p.created_by === user.id) return;
  if (p.organization_id && orgRole(db, user.id, p.organization_id) === "admin") return;
  const pu = db.prepare("SELECT role FROM project_users WHERE project_id = ? AND user_id = ?").get(p.id, user.id) as { role: string } | undefined;
  if (pu?.role === "admin") return;
  throw new HttpError(403, "You are not allowed to manage this project");
}
