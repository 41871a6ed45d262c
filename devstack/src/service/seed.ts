// Demo data for the local stack: one user (claimed on their first sign-in by e-mail), an
// organization they administer, a personal and an organization project with a few folders.
// Running it again changes nothing; the payment plans come with the schema.
import { openDatabase, type DB, newId, now } from "./db.js";
import { ensureFolderPath } from "./folders.js";
import { projectLabel } from "./names.js";
import { insertOrganization } from "./organizations.js";
import { insertProject } from "./projects.js";
import { bucketName } from "./storage.js";
import { type UserRow, userByEmail } from "./users.js";

// The stand-in storage server's region; buckets are made when the service next starts.
const REGION = "us-east-1";
const ORGANIZATION = "Demo Studio";
const PROJECTS: { name: string; inOrganization: boolean; folders: string[] }[] = [
  { name: "Demo Photos", inOrganization: false, folders: ["Clients.ACME.My_Photos", "Clients.ACME.Raw", "Archive"] },
  { name: "Demo Team Docs", inOrganization: true, folders: ["Contracts", "Design.Mockups"] },
];

function demoUser(db: DB, email: string): UserRow {
  const existing = userByEmail(db, email);
  if (existing) return existing;
  const t = now();
  const row: UserRow = { id: newId(), auth0_id: null, email: email.trim().toLowerCase(), name: "Demo User", created_at: t, updated_at: t };
  db.prepare("INSERT INTO users (id, auth0_id, email, name, created_at, updated_at) VALUES (@id, @auth0_id, @email, @name, @created_at, @updated_at)").run(row);
  return row;
}

function demoOrganization(db: DB, user: UserRow): string {
  const row = db.prepare(`SELECT o.id FROM organizations o JOIN organization_users ou ON ou.organization_id = o.id
    WHERE o.name = ? AND ou.user_id = ? AND ou.role = 'admin'`).get(ORGANIZATION, user.id) as { id: string } | undefined;
  return row?.id ?? insertOrganization(db, user, ORGANIZATION, "Organization of the demo data").id;
}

export function seedDemo(dbPath: string, options: { demoEmail: string }): void {
  const db = openDatabase(dbPath);
  try {
    db.transaction(() => {
      const user = demoUser(db, options.demoEmail);
      const orgId = demoOrganization(db, user);
      for (const project of PROJECTS) {
        const organization_id = project.inOrganization ? orgId : null;
        const s3_bucket = organization_id ? bucketName("org", organization_id, REGION) : bucketName("user", user.id, REGION);
        const label = projectLabel(project.name);
        const found = db.prepare("SELECT id FROM projects WHERE s3_bucket = ? AND label = ?").get(s3_bucket, label) as { id: string } | undefined;
        const projectId = found?.id ?? insertProject(db, {
          project_name: project.name, label, project_start_date: null, project_end_date: null, notes: "Demo project",
          created_by: user.id, s3_bucket, s3_region: REGION, organization_id,
        }).id;
        for (const path of project.folders) ensureFolderPath(db, projectId, path);
      }
    })();
  } finally {
    db.close();
  }
}
