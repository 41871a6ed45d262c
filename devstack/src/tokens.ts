// RS256 JWTs signed by the local identity provider. The key pair lives only in
// memory: everything that verifies tokens runs in the same process as the signer.
import { generateKeyPairSync, randomUUID, sign, verify } from "node:crypto";

export type Claims = Record<string, unknown> & { sub: string; email: string; name?: string };

export interface TokenIssuer {
  issuer: string;
  audience: string;
  signToken(claims: Claims, ttlSeconds: number): string;
  verifyToken(token: string): Claims | null;
}

const KEY_ID = "devstack-1";

function b64url(data: Buffer | string): string {
  return Buffer.from(data).toString("base64url");
}

function parseJson(part: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(Buffer.from(part, "base64url").toString("utf8"));
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** issuer is Auth0's form "https://<domain>/"; audience is the dev client id, as in a release build. */
export function createTokenIssuer(issuer: string, audience: string): TokenIssuer {
  const { privateKey, publicKey } = generateKeyPairSync("rsa", { modulusLength: 2048 });
  return {
    issuer,
    audience,
    signToken(claims, ttlSeconds) {
      const now = Math.floor(Date.now() / 1000);
      const header = b64url(JSON.stringify({ alg: "RS256", typ: "JWT", kid: KEY_ID }));
      const payload = b64url(JSON.stringify({ ...claims, iss: issuer, aud: audience, iat: now, exp: now + ttlSeconds, jti: randomUUID() }));
      const signature = sign("sha256", Buffer.from(`${header}.${payload}`), privateKey);
      return `${header}.${payload}.${b64url(signature)}`;
    },
    verifyToken(token) {
      const parts = token.split(".");
      if (parts.length !== 3) return null;
      const [headerPart, payloadPart, signaturePart] = parts as [string, string, string];
      const header = parseJson(headerPart);
      // Pinning the algorithm refuses "none" and HMAC-with-public-key forgeries.
      if (!header || header.alg !== "RS256") return null;
      const valid = verify("sha256", Buffer.from(`${headerPart}.${payloadPart}`), publicKey, Buffer.from(signaturePart, "base64url"));
      if (!valid) return null;
      const claims = parseJson(payloadPart);
      if (!claims) return null;
      const audOk = claims.aud === audience || (Array.isArray(claims.aud) && claims.aud.includes(audience));
      if (claims.iss !== issuer || !audOk) return null;
      if (typeof claims.exp !== "number" || claims.exp <= Math.floor(Date.now() / 1000)) return null;
      if (typeof claims.sub !== "string" || typeof claims.email !== "string") return null;
      return claims as Claims;
    },
  };
}
