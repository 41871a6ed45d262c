// Minimal AWS Signature Version 4 client for the devstack's own calls to the storage server and its tests.
import { createHash, createHmac } from "node:crypto";

export interface StorageTarget {
  endpoint: string;
  region: string;
  accessKeyId: string;
  secretAccessKey: string;
  /** Temporary credentials' token, sent and signed as x-amz-security-token. */
  sessionToken?: string;
}

export interface S3RequestOptions {
  query?: Record<string, string>;
  body?: Buffer;
  /** Further headers, all signed (Range, for one). An x-amz-content-sha256 here replaces the body's hash. */
  headers?: Record<string, string>;
}

const sha256 = (data: string | Buffer) => createHash("sha256").update(data).digest("hex");
const hmac = (key: string | Buffer, data: string) => createHmac("sha256", key).update(data).digest();

// RFC 3986 encoding as SigV4 wants it (encodeURIComponent leaves !'()* alone).
const encode = (s: string) =>
  encodeURIComponent(s).replace(/[!'()*]/g, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase());

/** Sends one path-style S3 request signed with SigV4. */
export async function s3Request(target: StorageTarget, method: string, path: string, options: S3RequestOptions = {}): Promise<Response> {
  const { query = {}, body = Buffer.alloc(0) } = options;
  const base = new URL(target.endpoint);
  const canonicalPath = path.split("/").map(encode).join("/");
  const canonicalQuery = Object.keys(query)
    .sort()
    .map((k) => `${encode(k)}=${encode(query[k])}`)
    .join("&");
  const amzDate = new Date().toISOString().replace(/[-:]/g, "").replace(/\.\d{3}/, "");
  const day = amzDate.slice(0, 8);
  const headers: Record<string, string> = {
    host: base.host,
    "x-amz-content-sha256": sha256(body),
    "x-amz-date": amzDate,
  };
  if (target.sessionToken !== undefined) headers["x-amz-security-token"] = target.sessionToken;
  for (const [name, value] of Object.entries(options.headers ?? {})) headers[name.toLowerCase()] = value.trim().replace(/\s+/g, " ");
  const names = Object.keys(headers).sort();
  const signedHeaders = names.join(";");
  const canonicalHeaders = names.map((k) => `${k}:${headers[k]}\n`).join("");
  const canonicalRequest = [method, canonicalPath, canonicalQuery, canonicalHeaders, signedHeaders, headers["x-amz-content-sha256"]].join("\n");
  const scope = `${day}/${target.region}/s3/aws4_request`;
  const stringToSign = ["AWS4-HMAC-SHA256", amzDate, scope, sha256(canonicalRequest)].join("\n");
  let key: Buffer = hmac("AWS4" + target.secretAccessKey, day);
  for (const part of [target.region, "s3", "aws4_request"]) key = hmac(key, part);
  const signature = createHmac("sha256", key).update(stringToSign).digest("hex");
  const url = `${base.origin}${canonicalPath}${canonicalQuery ? "?" + canonicalQuery : ""}`;
  const { host: _host, ...sent } = headers;
  return fetch(url, {
    method,
    headers: {
      ...sent,
      authorization: `AWS4-HMAC-SHA256 Credential=${target.accessKeyId}/${scope}, SignedHeaders=${signedHeaders}, Signature=${signature}`,
    },
    body: body.length ? new Uint8Array(body) : undefined,
  });
}
