// Project records: listing, creation (with the owner's bucket in storage), changes and bucket_info.
import { PROJECT_VISIBLE, type ProjectRow, memberRole, requireProjectManager, visibleProject } from "./access.js";
import { type DB, newId, now } from "./db.js";
import { type Context, HttpError, type Route, bodyObject, created, name, noContent, optText } from "./http.js";
import { projectLabel } from "./names.js";
import { bucketName, ensureBucket } from "./storage.js";

export function projectRecord(p: ProjectRow, endpoint: string, extra: { bucket_created?: boolean; message?: string } = {}) {
  return {
    id: p.id,
    project_name: p.project_name,
    project_start_date: p.project_start_date || undefined,
    project_end_date: p.project_end_date || undefined,
    notes: p.notes || undefined,
    created_by: p.created_by,
    status: p.status,
    s3_bucket: p.s3_bucket,
    s3_region: p.s3_region,
    s3_endpoint: endpoint,
    organization_id: p.organization_id || undefined,
    bucket_created: extra.bucket_created || undefined,
    message: extra.message || undefined,
    created_at: p.created_at,
    updated_at: p.updated_at,
  };
}

export function insertProject(
  db: DB,
  fields: Omit<ProjectRow, "id" | "status" | "created_at" | "updated_at">,
): ProjectRow {
  const t = now();
  const row: ProjectRow = { id: newId(), status: "active", created_at: t, updated_at: t, ...fields };
  db.prepare(`INSERT INTO projects (id, project_name, label, project_start_date, project_end_date, notes, created_by, status,
      s3_bucket, s3_region, organization_id, created_at, updated_at)
    VALUES (@id, @project_name, @label, @project_start_date, @project_end_date, @notes, @created_by, @status,
      @s3_bucket, @s3_region, @organization_id, @created_at, @updated_at)`).run(row);
  return row;
}

const REGION = /^[a-z]{2}(-[a-z]+)+-\d+$/;

function listProjects({ db, user, storage }: Context) {
  const rows = db.prepare(`SELECT p.* FROM projects p WHERE ${PROJECT_VISIBLE} ORDER BY p.created_at, p.id`).all({ me: user.id }) as ProjectRow[];
  return rows.map((p) => projectRecord(p, storage.endpoint));
}

async function createProject({ db, user, storage, body }: Context) {
  const o = bodyObject(body, "project");
  const projectName = name(o, "project_name");
  const region = optText(o, "s3_region")?.trim() || "us-east-1";
  if (!REGION.test(region)) throw new HttpError(422, "s3_region is not a valid region");
  // The client names an endpoint, but the project always lives on this stand-in's storage server.
  const endpoint = optText(o, "s3_endpoint");
  if (endpoint && !/^https?:\/\//.test(endpoint)) throw new HttpError(422, "s3_endpoint must start with http:// or https://");
  const orgId = optText(o, "organization_id") || null;
  if (orgId && memberRole(db, user, orgId) === "billing") throw new HttpError(403, "Billing members cannot create projects");
  const bucket = orgId ? bucketName("org", orgId, region) : bucketName("user", user.id, region);
  const label = projectLabel(projectName);
  if (db.prepare("SELECT 1 FROM projects WHERE s3_bucket = ? AND label = ?").get(bucket, label)) {
    throw new HttpError(422, "A project with this name already exists in this bucket");
  }
  const bucketCreated = await ensureBucket(storage, bucket);
  const row = insertProject(db, {
    project_name: projectName, label,
    project_start_date: optText(o, "project_start_date") || null,
    project_end_date: optText(o, "project_end_date") || null,
    notes: optText(o, "notes") || null,
    created_by: user.id, s3_bucket: bucket, s3_region: region, organization_id: orgId,
  });
  return created(projectRecord(row, storage.endpoint, { bucket_created: bucketCreated, message: "Project created successfully" }));
}

// The name is not changeable: it fixes the project's key prefix in storage.
function updateProject({ db, user, storage, params, body }: Context) {
  const p = visibleProject(db, user, params.id);
  requireProjectManager(db, user, p);
  const o = bodyObject(body, "project");
  if (o.project_name !== undefined) throw new HttpError(422, "project_name cannot be changed");
  const status = optText(o, "status");
  if (status !== undefined && !["active", "archived"].includes(status)) throw new HttpError(422, "status must be active or archived");
  const next: ProjectRow = {
    ...p,
    project_start_date: optText(o, "project_start_date") ?? p.project_start_date,
    project_end_date: optText(o, "project_end_date") ?? p.project_end_date,
    notes: optText(o, "notes") ?? p.notes,
    status: status ?? p.status,
    updated_at: now(),
  };
  db.prepare(`UPDATE projects SET project_start_date = @project_start_date, project_end_date = @project_end_date,
    notes = @notes, status = @status, updated_at = @updated_at WHERE id = @id`).run(next);
  return projectRecord(next, storage.endpoint);
}

function bucketInfo({ db, user }: Context) {
  const orgs = db.prepare(`SELECT o.id, o.name FROM organizations o JOIN organization_users ou ON ou.organization_id = o.id
    WHERE ou.user_id = ? ORDER BY o.name`).all(user.id) as { id: string; name: string }[];
  const projects = db.prepare(`SELECT p.id, p.project_name, p.s3_bucket, p.s3_region, o.name AS org_name FROM projects p
    LEFT JOIN organizations o ON o.id = p.organization_id WHERE ${PROJECT_VISIBLE} ORDER BY p.s3_region, p.project_name`)
    .all({ me: user.id }) as { id: string; project_name: string; s3_bucket: string; s3_region: string; org_name: string | null }[];
  const byRegion = new Map<string, { id: string; name: string; bucket: string; organization: string }[]>();
  for (const p of projects) {
    const list = byRegion.get(p.s3_region) ?? [];
    list.push({ id: p.id, name: p.project_name, bucket: p.s3_bucket, organization: p.org_name ?? "" });
    byRegion.set(p.s3_region, list);
  }
  return {
    user: { id: user.id, name: user.name ?? user.email ?? "", organizations: orgs.map((o) => [o.id, o.name]) },
    existing_projects_by_region: [...byRegion].map(([region, list]) => ({ region, projects: list })),
  };
}

export const projectRoutes: Route[] = [
  { method: "GET", pattern: "/projects", handler: listProjects },
  { method: "POST", pattern: "/projects", handler: createProject },
  { method: "GET", pattern: "/projects/bucket_info", handler: bucketInfo },
  {
    method: "GET",
    pattern: "/projects/:id",
    handler: ({ db, user, storage, params }) => projectRecord(visibleProject(db, user, params.id), storage.endpoint),
  },
  { method: "PATCH", pattern: "/projects/:id", handler: updateProject },
  {
    // Removes the records only; the objects stay in the (shared) bucket.
    method: "DELETE",
    pattern: "/projects/:id",
    handler: ({ db, user, params }) => {
      const p = visibleProject(db, user, params.id);
      requireProjectManager(db, user, p);
      db.prepare("DELETE FROM projects WHERE id = ?").run(p.id);
      return noContent();
    },
  },
];
