// Storage plans and their purchase: a checkout session, the local stand-in of the payment
// provider's hosted page (its "Pay" button settles the session) and the payment status.
import { memberRole } from "./access.js";
import { type DB, newId, now } from "./db.js";
import { type Context, HttpError, type Route, bodyObject, html, name, oneOf, optText } from "./http.js";

interface PlanRow {
  id: string;
  name: string;
  description: string;
  bytes: number;
  price_eur: number;
  popular: number;
}

interface CheckoutRow {
  id: string;
  plan_id: string;
  account_type: "user" | "organization";
  user_id: string;
  organization_id: string | null;
  status: "pending" | "succeeded";
  created_at: string;
  paid_at: string | null;
}

const ACCOUNT_TYPES = ["user", "organization"] as const;

const planRecord = (p: PlanRow) => ({ id: p.id, name: p.name, description: p.description, bytes: p.bytes, price_eur: p.price_eur, popular: !!p.popular });

const planById = (db: DB, id: string) => db.prepare("SELECT * FROM payment_plans WHERE id = ?").get(id) as PlanRow | undefined;

function checkoutById(db: DB, id: string): CheckoutRow {
  const row = db.prepare("SELECT * FROM checkout_sessions WHERE id = ?").get(id) as CheckoutRow | undefined;
  if (!row) throw new HttpError(404, "Checkout session not found");
  return row;
}

function createCheckout({ db, user, body, publicUrl }: Context) {
  const o = bodyObject(body, "payment_session");
  const plan = planById(db, name(o, "plan_id"));
  if (!plan) throw new HttpError(422, "Unknown plan");
  const accountType = oneOf(name(o, "account_type"), ACCOUNT_TYPES, "account_type");
  const orgId = optText(o, "organization_id")?.trim() || null;
  if (accountType === "organization") {
    if (!orgId) throw new HttpError(422, "organization_id is required for an organization purchase");
    if (memberRole(db, user, orgId) === "member") throw new HttpError(403, "Only admins and billing members can buy storage");
  }
  const row: CheckoutRow = {
    id: newId(), plan_id: plan.id, account_type: accountType, user_id: user.id,
    // A personal purchase ignores an organization chosen earlier on the billing screen.
    organization_id: accountType === "organization" ? orgId : null,
    status: "pending", created_at: now(), paid_at: null,
  };
  db.prepare(`INSERT INTO checkout_sessions (id, plan_id, account_type, user_id, organization_id, status, created_at, paid_at)
    VALUES (@id, @plan_id, @account_type, @user_id, @organization_id, @status, @created_at, @paid_at)`).run(row);
  return { checkout_url: `${publicUrl}/checkout/${row.id}`, session_id: row.id };
}

const escapeHtml = (s: string) =>
  s.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);

function page(title: string, content: string) {
  return html(`<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head>
<body><main><h1>${escapeHtml(title)}</h1>${content}</main></body></html>`);
}

/** The hosted checkout page; the session identifier in its URL is the only key to it, as with the real provider. */
function checkoutPage({ db, params }: Context) {
  const session = checkoutById(db, params.id);
  const plan = planById(db, session.plan_id)!;
  const summary = `<p>${escapeHtml(plan.name)}: ${escapeHtml(plan.description)}</p><p>Amount: €${(plan.price_eur / 100).toFixed(2)}</p>`;
  if (session.status === "succeeded") return page("Payment complete", `${summary}<p>This checkout has been paid. You can close this window.</p>`);
  return page("Checkout", `${summary}
<form method="post" action="/checkout/${encodeURIComponent(session.id)}"><button type="submit">Pay</button></form>`);
}

function pay({ db, params }: Context) {
  const session = checkoutById(db, params.id);
  // Paying twice settles once: the purchase must not count double.
  db.prepare("UPDATE checkout_sessions SET status = 'succeeded', paid_at = ? WHERE id = ? AND status = 'pending'").run(now(), session.id);
  return page("Payment complete", "<p>Payment successful. You can close this window and return to the application.</p>");
}

export const paymentRoutes: Route[] = [
  {
    method: "GET",
    pattern: "/payment/plans",
    handler: ({ db }) => (db.prepare("SELECT * FROM payment_plans ORDER BY bytes").all() as PlanRow[]).map(planRecord),
  },
  { method: "POST", pattern: "/payment/create-checkout-session", handler: createCheckout },
  {
    method: "GET",
    pattern: "/payment/status/:id",
    handler: ({ db, user, params }) => {
      const session = checkoutById(db, params.id);
      if (session.user_id !== user.id) throw new HttpError(404, "Checkout session not found");
      return session.status === "succeeded"
        ? { status: "succeeded", message: "Payment completed" }
        : { status: "pending", message: "Waiting for payment" };
    },
  },
  { method: "GET", pattern: "/checkout/:id", open: true, handler: checkoutPage },
  { method: "POST", pattern: "/checkout/:id", open: true, handler: pay },
];
