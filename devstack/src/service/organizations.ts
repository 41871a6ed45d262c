// Organizations and their members; only an organization's admins change its membership.
import { memberRole, requireOrgAdmin } from "./access.js";
import { type DB, now, newId } from "./db.js";
import { type Context, HttpError, type Route, bodyObject, created, name, noContent, oneOf, optText } from "./http.js";
import { type UserRow, getUser, userByEmail, userRecord } from "./users.js";

interface OrgRow {
  id: string;
  name: string;
  description: string | null;
  status: string;
  created_by: string | null;
  created_at: string;
  updated_at: string;
}
interface MemberRow {
  organization_id: string;
  user_id: string;
  role: string;
  created_at: string;
  updated_at: string;
}

const ROLES = ["admin", "member", "billing"] as const;
const STATUSES = ["active", "inactive"] as const;

const orgRecord = (o: OrgRow) => ({
  id: o.id, name: o.name, description: o.description || undefined, status: o.status,
  created_by: o.created_by || undefined, created_at: o.created_at, updated_at: o.updated_at,
});

function memberRecord(db: DB, m: MemberRow) {
  const u = getUser(db, m.user_id);
  return { ...m, user: u ? userRecord(u) : undefined };
}

function member(db: DB, orgId: string, userId: string): MemberRow {
  const m = db.prepare("SELECT * FROM organization_users WHERE organization_id = ? AND user_id = ?").get(orgId, userId) as MemberRow | undefined;
  if (!m) throw new HttpError(404, "Member not found");
  return m;
}

const orgById = (db: DB, id: string) => db.prepare("SELECT * FROM organizations WHERE id = ?").get(id) as OrgRow;

/** Admins may not strip the organization of its last admin. */
function keepAnAdmin(db: DB, orgId: string, leaving: MemberRow) {
  if (leaving.role !== "admin") return;
  const { n } = db.prepare("SELECT COUNT(*) AS n FROM organization_users WHERE organization_id = ? AND role = 'admin'").get(orgId) as { n: number };
  if (n <= 1) throw new HttpError(422, "An organization needs at least one admin");
}

export function insertOrganization(db: DB, creator: UserRow, orgName: string, description: string | null): OrgRow {
  const t = now();
  const row: OrgRow = { id: newId(), name: orgName, description, status: "active", created_by: creator.id, created_at: t, updated_at: t };
  db.transaction(() => {
    db.prepare(`INSERT INTO organizations (id, name, description, status, created_by, created_at, updated_at)
      VALUES (@id, @name, @description, @status, @created_by, @created_at, @updated_at)`).run(row);
    db.prepare("INSERT INTO organization_users (organization_id, user_id, role, created_at, updated_at) VALUES (?, ?, 'admin', ?, ?)")
      .run(row.id, creator.id, t, t);
  })();
  return row;
}

function updateOrganization({ db, user, params, body }: Context) {
  requireOrgAdmin(db, user, params.id);
  const o = bodyObject(body, "organization");
  const org = orgById(db, params.id);
  const next: OrgRow = {
    ...org,
    name: o.name === undefined ? org.name : name(o, "name"),
    description: optText(o, "description") ?? org.description,
    status: o.status === undefined ? org.status : oneOf(optText(o, "status") ?? "", STATUSES, "status"),
    updated_at: now(),
  };
  db.prepare("UPDATE organizations SET name = @name, description = @description, status = @status, updated_at = @updated_at WHERE id = @id").run(next);
  return orgRecord(next);
}

function addMember({ db, user, params, body }: Context) {
  requireOrgAdmin(db, user, params.id);
  const o = bodyObject(body, "user");
  const email = name(o, "email");
  if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)) throw new HttpError(422, "Email is invalid");
  const role = oneOf(optText(o, "role") ?? "member", ROLES, "role");
  const target = userByEmail(db, email);
  if (!target) throw new HttpError(404, "User not found");
  if (db.prepare("SELECT 1 FROM organization_users WHERE organization_id = ? AND user_id = ?").get(params.id, target.id)) {
    throw new HttpError(422, "User is already a member of this organization");
  }
  const t = now();
  const row: MemberRow = { organization_id: params.id, user_id: target.id, role, created_at: t, updated_at: t };
  db.prepare("INSERT INTO organization_users (organization_id, user_id, role, created_at, updated_at) VALUES (@organization_id, @user_id, @role, @created_at, @updated_at)").run(row);
  return created(memberRecord(db, row));
}

function changeRole({ db, user, params, body }: Context) {
  requireOrgAdmin(db, user, params.id);
  const m = member(db, params.id, params.userId);
  const role = oneOf(optText(bodyObject(body, "user"), "role") ?? "", ROLES, "role");
  if (role !== "admin") keepAnAdmin(db, params.id, m);
  const next = { ...m, role, updated_at: now() };
  db.prepare("UPDATE organization_users SET role = @role, updated_at = @updated_at WHERE organization_id = @organization_id AND user_id = @user_id").run(next);
  return memberRecord(db, next);
}

export const organizationRoutes: Route[] = [
  {
    method: "GET",
    pattern: "/organizations",
    handler: ({ db, user }) =>
      (db.prepare(`SELECT o.* FROM organizations o JOIN organization_users ou ON ou.organization_id = o.id
        WHERE ou.user_id = ? ORDER BY o.name`).all(user.id) as OrgRow[]).map(orgRecord),
  },
  {
    method: "POST",
    pattern: "/organizations",
    handler: ({ db, user, body }) => {
      const o = bodyObject(body, "organization");
      return created(orgRecord(insertOrganization(db, user, name(o, "name"), optText(o, "description")?.trim() || null)));
    },
  },
  {
    method: "GET",
    pattern: "/organizations/:id",
    handler: ({ db, user, params }) => (memberRole(db, user, params.id), orgRecord(orgById(db, params.id))),
  },
  { method: "PATCH", pattern: "/organizations/:id", handler: updateOrganization },
  {
    method: "GET",
    pattern: "/organizations/:id/organization_users",
    handler: ({ db, user, params }) => {
      memberRole(db, user, params.id);
      const rows = db.prepare("SELECT * FROM organization_users WHERE organization_id = ? ORDER BY created_at").all(params.id) as MemberRow[];
      return rows.map((m) => memberRecord(db, m));
    },
  },
  { method: "POST", pattern: "/organizations/:id/organization_users", handler: addMember },
  { method: "PATCH", pattern: "/organizations/:id/organization_users/:userId", handler: changeRole },
  {
    method: "DELETE",
    pattern: "/organizations/:id/organization_users/:userId",
    handler: ({ db, user, params }) => {
      requireOrgAdmin(db, user, params.id);
      const m = member(db, params.id, params.userId);
      keepAnAdmin(db, params.id, m);
      db.prepare("DELETE FROM organization_users WHERE organization_id = ? AND user_id = ?").run(params.id, params.userId);
      return noContent();
    },
  },
];
