// User records: made on first sight of a token, the profile, and the user endpoints.
import { type DB, newId, now } from "./db.js";
import { HttpError, type Route, bodyObject, created, name, optText } from "./http.js";

export interface UserRow {
  id: string;
  auth0_id: string | null;
  email: string | null;
  name: string | null;
  created_at: string;
  updated_at: string;
}

export interface Identity {
  sub: string;
  email: string;
  name?: string;
}

export function userRecord(u: UserRow) {
  return {
    id: u.id,
    auth0_id: u.auth0_id || undefined,
    email: u.email || undefined,
    name: u.name || undefined,
    created_at: u.created_at,
    updated_at: u.updated_at,
  };
}

/**
 * The user behind a verified token: found by identity-provider id, else claimed by
 * e-mail (users invited or seeded before they first signed in), else created.
 */
export function userForIdentity(db: DB, id: Identity): UserRow {
  const bySub = db.prepare("SELECT * FROM users WHERE auth0_id = ?").get(id.sub) as UserRow | undefined;
  if (bySub) return bySub;
  const email = id.email ? id.email.toLowerCase() : null;
  const byEmail = email
    ? (db.prepare("SELECT * FROM users WHERE email = ? AND auth0_id IS NULL").get(email) as UserRow | undefined)
    : undefined;
  const t = now();
  if (byEmail) {
    db.prepare("UPDATE users SET auth0_id = ?, name = COALESCE(name, ?), updated_at = ? WHERE id = ?").run(
      id.sub, id.name ?? null, t, byEmail.id);
    return db.prepare("SELECT * FROM users WHERE id = ?").get(byEmail.id) as UserRow;
  }
  const taken = email && db.prepare("SELECT 1 FROM users WHERE email = ?").get(email);
  const row: UserRow = { id: newId(), auth0_id: id.sub, email: taken ? null : email, name: id.name ?? null, created_at: t, updated_at: t };
  db.prepare("INSERT INTO users (id, auth0_id, email, name, created_at, updated_at) VALUES (@id, @auth0_id, @email, @name, @created_at, @updated_at)").run(row);
  return row;
}

export function userByEmail(db: DB, email: string): UserRow | undefined {
  return db.prepare("SELECT * FROM users WHERE email = ?").get(email.trim().toLowerCase()) as UserRow | undefined;
}

export function getUser(db: DB, id: string): UserRow | undefined {
  return db.prepare("SELECT * FROM users WHERE id = ?").get(id) as UserRow | undefined;
}

// Users one can see: oneself and everyone sharing an organization or a project with one.
const VISIBLE_USERS = `
  SELECT * FROM users WHERE id = @me
  OR id IN (SELECT ou.user_id FROM organization_users ou JOIN organization_users mine
            ON mine.organization_id = ou.organization_id WHERE mine.user_id = @me)
  OR id IN (SELECT pu.user_id FROM project_users pu JOIN projects p ON p.id = pu.project_id WHERE p.created_by = @me)`;

export const userRoutes: Route[] = [
  {
    method: "GET",
    pattern: "/user/profile",
    handler: ({ user }) => ({ id: user.id, name: user.name ?? "", email: user.email ?? "" }),
  },
  {
    method: "GET",
    pattern: "/users",
    handler: ({ db, user }) => (db.prepare(`${VISIBLE_USERS} ORDER BY created_at`).all({ me: user.id }) as UserRow[]).map(userRecord),
  },
  {
    method: "GET",
    pattern: "/users/:id",
    handler: ({ db, user, params }) => {
      const row = db.prepare(`SELECT * FROM (${VISIBLE_USERS}) WHERE id = @id`).get({ me: user.id, id: params.id }) as UserRow | undefined;
      if (!row) throw new HttpError(404, "User not found");
      return userRecord(row);
    },
  },
  {
    // Registers a person ahead of their first sign-in (so they can be invited by e-mail).
    method: "POST",
    pattern: "/users",
    handler: ({ db, body }) => {
      const o = bodyObject(body);
      const auth0Id = name(o, "auth0_id");
      const email = optText(o, "email")?.trim().toLowerCase() || null;
      if (db.prepare("SELECT 1 FROM users WHERE auth0_id = ?").get(auth0Id)) throw new HttpError(422, "auth0_id has already been taken");
      if (email && userByEmail(db, email)) throw new HttpError(422, "email has already been taken");
      const t = now();
      const row: UserRow = { id: newId(), auth0_id: auth0Id, email, name: optText(o, "name")?.trim() || null, created_at: t, updated_at: t };
      db.prepare("INSERT INTO users (id, auth0_id, email, name, created_at, updated_at) VALUES (@id, @auth0_id, @email, @name, @created_at, @updated_at)").run(row);
      return created(userRecord(row));
    },
  },
];
