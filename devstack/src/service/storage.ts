// The service's own calls to the storage server: making buckets and listing a prefix.
import { s3Request, type StorageTarget } from "../s3sign.js";
import type { Storage } from "../storage/index.js";

/** The storage as the service sees it: its own keys, and an STS for the temporary keys it hands out where the storage has one. */
export type ServiceStorage = StorageTarget & Pick<Storage, "sessionCredentials">;

export interface StoredObject {
  key: string;
  size: number;
  lastModified: string;
}

/** The bucket of one owner (user or organization) in one region. */
export function bucketName(ownerKind: "user" | "org", ownerId: string, region: string): string {
  return `tw-${ownerKind}-${ownerId}-${region}`.toLowerCase();
}

/** Creates the bucket; true when it is new, false when it already existed. */
export async function ensureBucket(target: StorageTarget, bucket: string): Promise<boolean> {
  const res = await s3Request(target, "PUT", `/${bucket}`);
  const text = await res.text();
  if (res.ok) return true;
  if (res.status === 409 && /BucketAlready(OwnedByYou|Exists)/.test(text)) return false;
  throw new Error(`storage refused to create bucket ${bucket}: ${res.status} ${text.slice(0, 200)}`);
}

const unescapeXml = (s: string) =>
  s.replace(/&(lt|gt|quot|apos|amp);/g, (_, e: string) => ({ lt: "<", gt: ">", quot: '"', apos: "'", amp: "&" })[e]!);

const tag = (xml: string, name: string) => {
  const m = new RegExp(`<${name}>([\\s\\S]*?)</${name}>`).exec(xml);
  return m ? unescapeXml(m[1]) : undefined;
};

/** Every object under a prefix, following continuation tokens. */
export async function listObjects(target: StorageTarget, bucket: string, prefix: string): Promise<StoredObject[]> {
  const out: StoredObject[] = [];
  let token: string | undefined;
  do {
    const query: Record<string, string> = { "list-type": "2", prefix };
    if (token) query["continuation-token"] = token;
    const res = await s3Request(target, "GET", `/${bucket}`, { query });
    const xml = await res.text();
    if (res.status === 404 && /NoSuchBucket/.test(xml)) return out;
    if (!res.ok) throw new Error(`storage listing of ${bucket} failed: ${res.status} ${xml.slice(0, 200)}`);
    for (const m of xml.matchAll(/<Contents>([\s\S]*?)<\/Contents>/g)) {
      out.push({
        key: tag(m[1], "Key") ?? "",
        size: Number(tag(m[1], "Size") ?? 0),
        lastModified: new Date(tag(m[1], "LastModified") ?? 0).toISOString(),
      });
    }
    token = tag(xml, "IsTruncated") === "true" ? tag(xml, "NextContinuationToken") : undefined;
  } while (token);
  return out;
}
