// Storage quotas: bought through settled checkouts, used by the file records of the account's projects.
import { memberRole } from "./access.js";
import type { DB } from "./db.js";
import type { Route } from "./http.js";
import { formatBytes } from "./names.js";

type Account = { kind: "user"; userId: string } | { kind: "organization"; orgId: string };

// Days a new account stores for free, and days uploads stay readable after a quota runs out.
const SETTINGS = { free_storage_days: 30, grace_period_days: 7 };

function quotaOf(db: DB, account: Account) {
  const buyer = account.kind === "user"
    ? { sql: "cs.account_type = 'user' AND cs.user_id = ?", id: account.userId }
    : { sql: "cs.account_type = 'organization' AND cs.organization_id = ?", id: account.orgId };
  const owner = account.kind === "user"
    ? { sql: "p.organization_id IS NULL AND p.created_by = ?", id: account.userId }
    : { sql: "p.organization_id = ?", id: account.orgId };
  const { purchased } = db.prepare(`SELECT COALESCE(SUM(pp.bytes), 0) AS purchased FROM checkout_sessions cs
    JOIN payment_plans pp ON pp.id = cs.plan_id WHERE cs.status = 'succeeded' AND ${buyer.sql}`).get(buyer.id) as { purchased: number };
  const { used, records } = db.prepare(`SELECT COALESCE(SUM(f.size), 0) AS used, COUNT(*) AS records FROM files f
    JOIN projects p ON p.id = f.project_id WHERE ${owner.sql}`).get(owner.id) as { used: number; records: number };
  const recent = db.prepare(`SELECT cs.id, cs.plan_id, pp.name AS plan_name, pp.bytes, pp.price_eur, cs.status, cs.created_at, cs.paid_at
    FROM checkout_sessions cs JOIN payment_plans pp ON pp.id = cs.plan_id
    WHERE cs.status = 'succeeded' AND ${buyer.sql} ORDER BY cs.paid_at DESC LIMIT 5`).all(buyer.id);
  const percentage = purchased > 0 ? Math.round((used / purchased) * 10000) / 100 : used > 0 ? 100 : 0;
  return {
    quota: {
      purchased: formatBytes(purchased),
      used: formatBytes(used),
      remaining: formatBytes(Math.max(purchased - used, 0)),
      percentage_used: percentage,
      can_upload: purchased > used,
    },
    billable: { bytes: used, formatted: formatBytes(used), records_count: records },
    recent_purchases: recent,
  };
}

export const quotaRoutes: Route[] = [
  {
    method: "GET",
    pattern: "/quota/personal",
    handler: ({ db, user }) => {
      const q = quotaOf(db, { kind: "user", userId: user.id });
      return { quota: q.quota, billable_storage: q.billable, settings: SETTINGS, account_type: "user", recent_purchases: q.recent_purchases };
    },
  },
  {
    // The organization form nests the billable storage inside "settings".
    method: "GET",
    pattern: "/quota/organization/:id",
    handler: ({ db, user, params }) => {
      memberRole(db, user, params.id);
      const q = quotaOf(db, { kind: "organization", orgId: params.id });
      return { quota: q.quota, settings: { billable_storage: q.billable, account_type: "organization" }, recent_purchases: q.recent_purchases };
    },
  },
];
