// Temporary credentials for a storage server without an STS (s3rver).
import { randomBytes } from "node:crypto";
import type { StorageTarget } from "../s3sign.js";
import type { SessionCredentials } from "./radosgw.js";

/**
 * The server's one key pair with a random session token and the asked expiry. The server ignores
 * both, so only the client's own cache acts on the expiry, unless a front checks it (expiry_front.ts).
 */
export function keyPairCredentials(target: StorageTarget, seconds: number): SessionCredentials {
  return {
    accessKeyId: target.accessKeyId,
    secretAccessKey: target.secretAccessKey,
    sessionToken: randomBytes(32).toString("base64url"),
    expiration: new Date(Date.now() + seconds * 1000).toISOString(),
  };
}
