// Credentials that live only a few seconds, for tests of what a client does when they run out: the
// storage server goes behind a front (expiry_front.ts) that refuses them once expired, as S3 does.
import { startExpiryFront } from "./expiry_front.js";
import { keyPairCredentials } from "./key_pair_credentials.js";
import type { Storage } from "./index.js";

/** `storage` behind a front on `port`, whose temporary credentials live at most `maxSeconds`. */
export async function withShortLivedCredentials(storage: Storage, port: number, maxSeconds: number): Promise<Storage> {
  const server = new URL(storage.endpoint);
  const front = await startExpiryFront({ port, upstream: { host: server.hostname, port: Number(server.port) } }).catch(async (err: unknown) => {
    await storage.close();
    throw err;
  });
  return {
    ...storage,
    endpoint: front.endpoint,
    async sessionCredentials(seconds) {
      const lifetime = Math.min(seconds, maxSeconds);
      const expiresAt = Date.now() + lifetime * 1000;
      // The server's own credentials may live longer (radosgw's at least 900 s): the front ends them sooner.
      const keys = storage.sessionCredentials ? await storage.sessionCredentials(lifetime) : keyPairCredentials(storage, lifetime);
      front.issued(keys.sessionToken, expiresAt);
      return { ...keys, expiration: new Date(expiresAt).toISOString() };
    },
    async close() {
      await front.close();
      await storage.close();
    },
  };
}
