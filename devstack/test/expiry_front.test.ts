import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { Agent, createServer, request, type IncomingHttpHeaders, type Server } from "node:http";
import { Readable } from "node:stream";
import { startExpiryFront, type ExpiryFront } from "../src/storage/expiry_front.js";
import { errorCode } from "./ceph.js";

const sha256 = (data: Buffer) => createHash("sha256").update(data).digest("hex");

// The front before a plain HTTP server that answers each request with what it got.
let front: ExpiryFront;

describe("the storage's expiry front", () => {
  let upstream: Server;
  let connections = 0;
  const seen: string[] = [];
  const big = Buffer.alloc(3 * 1024 * 1024 + 17, "0123456789abcdef");

  before(async () => {
    upstream = createServer((req, res) => {
      const parts: Buffer[] = [];
      req.on("data", (c: Buffer) => parts.push(c));
      req.on("end", () => {
        const body = Buffer.concat(parts);
        seen.push(`${req.method} ${req.url}`);
        res.setHeader("x-body-sha256", sha256(body));
        res.setHeader("x-body-framing", req.headers["transfer-encoding"] ?? `length ${req.headers["content-length"] ?? "none"}`);
        res.end(req.url === "/big" ? big : body);
      });
    });
    upstream.on("connection", () => connections++);
    await new Promise<void>((resolve) => upstream.listen(0, "127.0.0.1", resolve));
    front = await startExpiryFront({ port: 0, upstream: { host: "127.0.0.1", port: (upstream.address() as { port: number }).port } });
  });
  after(async () => {
    await front.close();
    upstream.closeAllConnections();
    await new Promise((resolve) => upstream.close(resolve));
  });

  it("passes requests and answers through unchanged, several on one kept-alive connection", async () => {
    const agent = new Agent({ keepAlive: true, maxSockets: 1 });
    const before = connections;
    const upload = Buffer.alloc(1024 * 1024 + 5, "xyz");
    const sized = await send(agent, "PUT", "/b/sized", upload);
    assert.deepEqual([sized.headers["x-body-framing"], sized.headers["x-body-sha256"]], [`length ${upload.length}`, sha256(upload)]);
    assert.ok(sized.body.equals(upload));
    // A streamed body goes chunked; the front must find its end to see the next request.
    const chunked = await send(agent, "PUT", "/b/chunked", Readable.from([upload, Buffer.from("end")]));
    assert.deepEqual([chunked.headers["x-body-framing"], chunked.headers["x-body-sha256"]], ["chunked", sha256(Buffer.concat([upload, Buffer.from("end")]))]);
    assert.ok((await send(agent, "GET", "/big")).body.equals(big), "a large answer arrives whole");
    // Node's agent opens a new connection after a HEAD, so that comes last.
    assert.deepEqual([(await send(agent, "HEAD", "/big")).status, seen.at(-1)], [200, "HEAD /big"]);
    assert.equal(connections - before, 1, "one connection to the server for all four");
    agent.destroy();
  });

  it("refuses a request made with an issued token once it has expired, as S3 does", async () => {
    front.issued("old", Date.now() - 1);
    front.issued("fresh", Date.now() + 60_000);
    seen.length = 0;
    const withToken = (token: string, method = "GET", path = "/b/k") => fetch(`${front.endpoint}${path}`, { method, headers: { "x-amz-security-token": token } });

    const refused = await withToken("old");
    assert.deepEqual([refused.status, refused.headers.get("content-type"), await errorCode(refused)], [400, "application/xml", "ExpiredToken"]);
    const presigned = await fetch(`${front.endpoint}/b/k?X-Amz-Security-Token=old&X-Amz-Signature=00`);
    assert.deepEqual([presigned.status, await errorCode(presigned)], [400, "ExpiredToken"], "a token in the query");
    const head = await withToken("old", "HEAD");
    assert.deepEqual([head.status, await head.text()], [400, ""], "HEAD answers carry no body");
    const put = await fetch(`${front.endpoint}/b/k`, { method: "PUT", headers: { "x-amz-security-token": "old" }, body: Buffer.alloc(2 * 1024 * 1024) });
    assert.deepEqual([put.status, await errorCode(put)], [400, "ExpiredToken"], "refused before its body is read");
    assert.deepEqual(seen, [], "the server saw none of them");

    for (const token of ["fresh", "never-issued"]) assert.equal((await withToken(token)).status, 200, token);
    assert.equal((await fetch(`${front.endpoint}/b/k`)).status, 200, "no token");
    assert.deepEqual(seen, ["GET /b/k", "GET /b/k", "GET /b/k"]);
  });

  it("refuses a request on a kept-alive connection after the token expired", async () => {
    front.issued("short", Date.now() + 300);
    const agent = new Agent({ keepAlive: true, maxSockets: 1 });
    const headers = { "x-amz-security-token": "short" };
    assert.equal((await send(agent, "GET", "/b/k", undefined, headers)).status, 200);
    await new Promise((resolve) => setTimeout(resolve, 400));
    const late = await send(agent, "GET", "/b/k", undefined, headers);
    assert.equal(late.status, 400);
    assert.match(late.body.toString(), /<Code>ExpiredToken<\/Code><Message>The provided token has expired.<\/Message>/);
    agent.destroy();
  });
});

// One request through `agent`, with the whole answer.
function send(agent: Agent, method: string, path: string, body?: Buffer | Readable, headers: Record<string, string> = {}) {
  return new Promise<{ status: number; headers: IncomingHttpHeaders; body: Buffer }>((resolve, reject) => {
    const req = request(`${front.endpoint}${path}`, { agent, method, headers }, (res) => {
      const parts: Buffer[] = [];
      res.on("data", (c: Buffer) => parts.push(c));
      res.on("end", () => resolve({ status: res.statusCode!, headers: res.headers, body: Buffer.concat(parts) }));
    });
    req.on("error", reject);
    if (body instanceof Readable) body.pipe(req);
    else req.end(body);
  });
}
