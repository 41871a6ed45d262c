// The browser page where a user approves or denies a device's sign-in.
// Forms carry a one-time token tied to a cookie, so another site cannot post them.
import { randomBytes, timingSafeEqual } from "node:crypto";

const TOKEN_LIFETIME_MS = 15 * 60 * 1000;
export const CSRF_COOKIE = "devstack_csrf";

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function layout(title: string, body: string): string {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title>
<style>body{font-family:system-ui,sans-serif;max-width:28rem;margin:4rem auto;padding:0 1rem}code{font-size:1.6rem;letter-spacing:.15em}
label{display:block;margin:1rem 0}input{width:100%;padding:.4rem}button{padding:.5rem 1.2rem;margin-right:.5rem}</style></head>
<body><h1>${escapeHtml(title)}</h1>${body}</body></html>`;
}

export function activationPage(userCode: string, csrf: string, defaultEmail: string): string {
  return layout("Device confirmation", `<p>Confirm this code matches the one shown in Tarnwick:</p><p><code id="user-code">${escapeHtml(userCode)}</code></p>
<form method="post" action="/activate">
<input type="hidden" name="user_code" value="${escapeHtml(userCode)}"><input type="hidden" name="csrf" value="${escapeHtml(csrf)}">
<label>Sign in as (demo user e-mail) <input type="email" name="email" value="${escapeHtml(defaultEmail)}" required></label>
<button type="submit" name="action" value="approve">Approve</button><button type="submit" name="action" value="deny">Deny</button>
</form>`);
}

export function enterCodePage(message: string): string {
  return layout("Device activation", `${message ? `<p role="alert">${escapeHtml(message)}</p>` : ""}<form method="get" action="/activate">
<label>Enter the code shown in Tarnwick <input name="user_code" autocomplete="off" required></label><button type="submit">Continue</button></form>`);
}

export function resultPage(title: string, message: string): string {
  return layout(title, `<p>${escapeHtml(message)}</p>`);
}

interface Issued {
  cookie: string;
  userCode: string;
  expiresAt: number;
}

export class CsrfTokens {
  private readonly issued = new Map<string, Issued>();

  /** A fresh form token for this browser (cookie value) and user code. */
  issue(cookie: string, userCode: string): string {
    const now = Date.now();
    for (const [token, entry] of this.issued) if (entry.expiresAt <= now) this.issued.delete(token);
    const token = randomBytes(24).toString("base64url");
    this.issued.set(token, { cookie, userCode, expiresAt: now + TOKEN_LIFETIME_MS });
    return token;
  }

  /** Spends the token: valid once, only from the browser and for the code it was issued to. */
  consume(token: string, cookie: string, userCode: string): boolean {
    const entry = this.issued.get(token);
    if (!entry) return false;
    this.issued.delete(token);
    const a = Buffer.from(entry.cookie);
    const b = Buffer.from(cookie);
    return entry.expiresAt > Date.now() && entry.userCode === userCode && a.length === b.length && timingSafeEqual(a, b);
  }
}

export function newCookieValue(): string {
  return randomBytes(24).toString("base64url");
}

export function readCookie(header: string | undefined, name: string): string {
  for (const part of (header ?? "").split(";")) {
    const [key, ...rest] = part.trim().split("=");
    if (key === name) return rest.join("=");
  }
  return "";
}
