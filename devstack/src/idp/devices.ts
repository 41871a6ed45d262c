// Device-authorization grants (RFC 8628) as Auth0 keeps them: each device code
// moves from pending to approved or denied, and is spent by one token exchange.
import { randomBytes, randomInt } from "node:crypto";

export const CODE_LIFETIME_SECONDS = 900;
// Auth0 leaves out vowels so no user code spells a word.
const USER_CODE_LETTERS = "BCDFGHJKLMNPQRSTVWXZ";

type Status = "pending" | "approved" | "denied" | "spent";

interface Grant {
  deviceCode: string;
  userCode: string;
  scope: string;
  expiresAt: number;
  intervalMs: number;
  lastPollAt: number | null;
  status: Status;
  email: string | null;
  /** The life of the tokens this grant ends in; null: the provider's usual one. */
  tokenTtlSeconds: number | null;
}

export type PollResult =
  | { ok: true; email: string; scope: string; tokenTtlSeconds: number | null }
  | { ok: false; error: "authorization_pending" | "slow_down" | "expired_token" | "access_denied" | "invalid_grant"; description: string };

/** Accepts "bdwp hqpk", "BDWPHQPK" and "BDWP-HQPK" alike, as the provider's page does. */
export function normalizeUserCode(code: string): string {
  const letters = code.toUpperCase().replace(/[^A-Z]/g, "");
  return letters.length === 8 ? `${letters.slice(0, 4)}-${letters.slice(4)}` : "";
}

export class DeviceGrants {
  private readonly byDeviceCode = new Map<string, Grant>();
  private readonly byUserCode = new Map<string, Grant>();

  constructor(private readonly intervalSeconds: number) {}

  create(scope: string): { deviceCode: string; userCode: string; expiresIn: number; interval: number } {
    this.dropExpired();
    let userCode: string;
    do {
      userCode = normalizeUserCode(Array.from({ length: 8 }, () => USER_CODE_LETTERS[randomInt(USER_CODE_LETTERS.length)]).join(""));
    } while (this.byUserCode.has(userCode));
    const grant: Grant = {
      deviceCode: randomBytes(32).toString("base64url"),
      userCode,
      scope,
      expiresAt: Date.now() + CODE_LIFETIME_SECONDS * 1000,
      intervalMs: this.intervalSeconds * 1000,
      lastPollAt: null,
      status: "pending",
      email: null,
      tokenTtlSeconds: null,
    };
    this.byDeviceCode.set(grant.deviceCode, grant);
    this.byUserCode.set(userCode, grant);
    return { deviceCode: grant.deviceCode, userCode, expiresIn: CODE_LIFETIME_SECONDS, interval: this.intervalSeconds };
  }

  /** A user code that can still be approved or denied, or null. */
  pendingUserCode(code: string): string | null {
    const grant = this.byUserCode.get(normalizeUserCode(code));
    return grant && grant.status === "pending" && grant.expiresAt > Date.now() ? grant.userCode : null;
  }

  approve(userCode: string, email: string, tokenTtlSeconds: number | null = null): boolean {
    return this.decide(userCode, (grant) => {
      grant.status = "approved";
      grant.email = email;
      grant.tokenTtlSeconds = tokenTtlSeconds;
    });
  }

  deny(userCode: string): boolean {
    return this.decide(userCode, (grant) => {
      grant.status = "denied";
    });
  }

  expire(userCode: string): boolean {
    const grant = this.byUserCode.get(normalizeUserCode(userCode));
    if (!grant) return false;
    grant.expiresAt = Date.now();
    return true;
  }

  poll(deviceCode: string): PollResult {
    const grant = this.byDeviceCode.get(deviceCode);
    if (!grant || grant.status === "spent") return { ok: false, error: "invalid_grant", description: "Invalid or expired device code." };
    const now = Date.now();
    if (now >= grant.expiresAt) return { ok: false, error: "expired_token", description: "The device code has expired." };
    const tooSoon = grant.lastPollAt !== null && now - grant.lastPollAt < grant.intervalMs;
    grant.lastPollAt = now;
    if (tooSoon) {
      grant.intervalMs += 5000;
      return { ok: false, error: "slow_down", description: `You are polling faster than allowed. Wait ${grant.intervalMs / 1000} seconds between requests.` };
    }
    if (grant.status === "denied") return { ok: false, error: "access_denied", description: "User refused the device authorization." };
    if (grant.status === "pending") return { ok: false, error: "authorization_pending", description: "User has yet to authorize device code." };
    grant.status = "spent";
    return { ok: true, email: grant.email!, scope: grant.scope, tokenTtlSeconds: grant.tokenTtlSeconds };
  }

  private decide(userCode: string, change: (grant: Grant) => void): boolean {
    const grant = this.byUserCode.get(normalizeUserCode(userCode));
    if (!grant || grant.status !== "pending" || grant.expiresAt <= Date.now()) return false;
    change(grant);
    return true;
  }

  private dropExpired(): void {
    const now = Date.now();
    for (const grant of this.byDeviceCode.values()) {
      // Kept an hour past expiry so late polls still hear expired_token, not invalid_grant.
      if (grant.expiresAt + 3_600_000 <= now) {
        this.byDeviceCode.delete(grant.deviceCode);
        this.byUserCode.delete(grant.userCode);
      }
    }
  }
}
