// A front on the storage port that refuses a request signed with session credentials the service
// issued once their expiry has passed, as S3 does (400 ExpiredToken); neither radosgw nor s3rver
// does that for lifetimes of a few seconds. Everything else goes to the storage server and back
// byte for byte and streamed: the front reads only request heads, and follows each request body's
// framing (Content-Length or chunked) to find the next head on a kept-alive connection. Answers
// are piped back untouched. A client that sends a request before the answer to the one before has
// come (HTTP pipelining) is not supported: its refusal could overtake that answer.
import { connect, createServer, type Socket } from "node:net";
import { once } from "node:events";
import { randomBytes } from "node:crypto";

const MAX_HEAD_BYTES = 64 * 1024;
const MAX_CHUNK_LINE = 4096;
// How long a refused client may take to close its end after the answer.
const LINGER_MS = 5000;
const HEAD_END = Buffer.from("\r\n\r\n");

export interface ExpiryFront {
  endpoint: string;
  /** Makes the front refuse requests carrying `sessionToken` from `expiresAt` (ms since the epoch) on. */
  issued(sessionToken: string, expiresAt: number): void;
  close(): Promise<void>;
}

// Follows a chunked body to its end without changing it.
class ChunkedBody {
  done = false;
  private line = "";
  private left = 0; // bytes of chunk data and its CRLF still to come
  private trailer = false;

  /** How many of `data`'s bytes belong to the body; sets `done` once its end is among them. */
  take(data: Buffer): number {
    let at = 0;
    while (at < data.length && !this.done) {
      if (this.left > 0) {
        const n = Math.min(this.left, data.length - at);
        this.left -= n;
        at += n;
        continue;
      }
      const byte = data[at++]!;
      if (byte !== 0x0a) {
        if (this.line.length >= MAX_CHUNK_LINE) throw new Error("chunk line too long");
        this.line += String.fromCharCode(byte);
        continue;
      }
      const line = this.line.replace(/\r$/, "");
      this.line = "";
      if (this.trailer) {
        this.done = line === "";
        continue;
      }
      const size = parseInt(line, 16); // extensions after ";" are ignored
      if (!Number.isSafeInteger(size) || size < 0) throw new Error(`bad chunk size "${line}"`);
      if (size === 0) this.trailer = true;
      else this.left = size + 2;
    }
    return at;
  }
}

class LengthBody {
  done: boolean;
  constructor(private left: number) {
    this.done = left === 0;
  }
  take(data: Buffer): number {
    const n = Math.min(this.left, data.length);
    this.left -= n;
    this.done = this.left === 0;
    return n;
  }
}

interface Head {
  method: string;
  token: string | undefined;
  body: ChunkedBody | LengthBody | null;
}

function parseHead(text: string): Head {
  const lines = text.split("\r\n");
  const [method = "", target = ""] = lines[0]!.split(" ");
  const headers = new Map<string, string>();
  for (const line of lines.slice(1)) {
    const colon = line.indexOf(":");
    if (colon > 0) headers.set(line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim());
  }
  // Presigned URLs carry the token in the query instead.
  const query = new URLSearchParams(target.split("?")[1] ?? "");
  const token = headers.get("x-amz-security-token") ?? query.get("X-Amz-Security-Token") ?? undefined;
  let body: Head["body"] = null;
  if (/chunked/i.test(headers.get("transfer-encoding") ?? "")) body = new ChunkedBody();
  else if (headers.has("content-length")) {
    const length = Number(headers.get("content-length"));
    if (!Number.isSafeInteger(length) || length < 0) throw new Error("bad Content-Length");
    if (length > 0) body = new LengthBody(length);
  }
  return { method, token, body };
}

function expiredAnswer(method: string): string {
  const id = randomBytes(8).toString("hex").toUpperCase();
  const xml = `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>ExpiredToken</Code><Message>The provided token has expired.</Message><RequestId>${id}</RequestId></Error>`;
  const head = `HTTP/1.1 400 Bad Request\r\nContent-Type: application/xml\r\nContent-Length: ${Buffer.byteLength(xml)}\r\nx-amz-request-id: ${id}\r\nDate: ${new Date().toUTCString()}\r\nConnection: close\r\n\r\n`;
  return method === "HEAD" ? head : head + xml;
}

export async function startExpiryFront(options: { port: number; upstream: { host: string; port: number } }): Promise<ExpiryFront> {
  const expiries = new Map<string, number>();
  const sockets = new Set<Socket>();

  const serve = (client: Socket) => {
    const upstream = connect(options.upstream.port, options.upstream.host);
    for (const socket of [client, upstream]) {
      sockets.add(socket);
      socket.setNoDelay(true);
      socket.on("close", () => sockets.delete(socket));
    }
    upstream.pipe(client);
    upstream.on("error", () => client.destroy());
    client.on("error", () => upstream.destroy());
    client.on("close", () => upstream.destroy());
    client.on("end", () => upstream.end());

    let head: Buffer = Buffer.alloc(0);
    let body: Head["body"] = null;
    let refused = false;
    let held = false;
    // Passes request bytes on, holding the client back while the storage server is behind.
    const forward = (bytes: Buffer) => {
      if (bytes.length && !upstream.write(bytes) && !held) {
        held = true;
        client.pause();
        upstream.once("drain", () => {
          held = false;
          client.resume();
        });
      }
    };
    const refuse = (method: string) => {
      refused = true;
      upstream.unpipe(client);
      upstream.destroy();
      // Read on and drop what the client still sends, so that closing does not reset the answer.
      client.end(expiredAnswer(method));
      client.setTimeout(LINGER_MS, () => client.destroy());
    };

    client.on("data", (chunk: Buffer) => {
      let data = chunk;
      try {
        while (data.length && !refused) {
          if (body) {
            const n = body.take(data);
            forward(data.subarray(0, n));
            data = data.subarray(n);
            if (body.done) body = null;
            continue;
          }
          head = head.length ? Buffer.concat([head, data]) : data;
          data = Buffer.alloc(0);
          const end = head.indexOf(HEAD_END);
          if (end < 0) {
            if (head.length > MAX_HEAD_BYTES) throw new Error("request head too long");
            break;
          }
          const bytes = head.subarray(0, end + HEAD_END.length);
          data = head.subarray(end + HEAD_END.length);
          head = Buffer.alloc(0);
          const parsed = parseHead(bytes.toString("latin1"));
          const expiresAt = parsed.token === undefined ? undefined : expiries.get(parsed.token);
          if (expiresAt !== undefined && Date.now() >= expiresAt) {
            refuse(parsed.method);
            break;
          }
          forward(bytes);
          body = parsed.body;
        }
      } catch {
        // A request the front cannot follow: the storage server never sees the rest of it.
        client.destroy();
      }
    });
  };

  const server = createServer(serve);
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port, "127.0.0.1", () => resolve());
  });
  const { port } = server.address() as { port: number };
  return {
    endpoint: `http://127.0.0.1:${port}`,
    issued: (sessionToken, expiresAt) => expiries.set(sessionToken, expiresAt),
    async close() {
      const closed = once(server, "close");
      server.close();
      for (const socket of sockets) socket.destroy();
      await closed;
    },
  };
}
