// The provider knows users only by e-mail; the subject id follows from it so the
// same person keeps the same id across runs and data directories.
import { createHash } from "node:crypto";

export const DEMO_EMAIL = "demo@tarnwick.test";

const EMAIL_PATTERN = /^[^\s@<>"]+@[^\s@<>"]+\.[^\s@<>"]+$/;

export function normalizeEmail(email: string): string | null {
  const value = email.trim().toLowerCase();
  return value.length <= 254 && EMAIL_PATTERN.test(value) ? value : null;
}

export function subjectFor(email: string): string {
  return "auth0|" + createHash("sha256").update(email).digest("hex").slice(0, 24);
}

export function identityClaims(email: string): { sub: string; email: string; name: string } {
  return { sub: subjectFor(email), email, name: email };
}
