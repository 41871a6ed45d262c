// The request frame: routing, JSON bodies, errors as {"error": "..."} and input checks.
import type { IncomingMessage, ServerResponse } from "node:http";
import type { DB } from "./db.js";
import type { ServiceStorage } from "./storage.js";
import type { UserRow } from "./users.js";

export class HttpError extends Error {
  constructor(readonly status: number, message: string) {
    super(message);
  }
}

/** An answer other than a 200 JSON body. */
export class Reply {
  constructor(readonly status: number, readonly body: string = "", readonly contentType = "application/json") {}
}

export const noContent = () => new Reply(204);
export const created = (json: unknown) => new Reply(201, JSON.stringify(json));
export const html = (body: string, status = 200) => new Reply(status, body, "text/html; charset=utf-8");

export interface Context {
  db: DB;
  storage: ServiceStorage;
  publicUrl: string;
  user: UserRow; // unset only on open routes
  params: Record<string, string>;
  query: URLSearchParams;
  body: unknown;
}

export interface Route {
  method: string;
  pattern: string; // "/projects/:id/folders"
  open?: boolean; // no bearer token needed
  handler: (ctx: Context) => unknown | Promise<unknown>;
}

export interface CompiledRoute extends Route {
  regex: RegExp;
  names: string[];
}

export function compile(routes: Route[]): CompiledRoute[] {
  return routes.map((r) => {
    const names: string[] = [];
    const source = r.pattern
      .split("/")
      .map((seg) => {
        if (!seg.startsWith(":")) return seg.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
        names.push(seg.slice(1));
        return "([^/]+)";
      })
      .join("/");
    return { ...r, regex: new RegExp(`^${source}$`), names };
  });
}

export function match(routes: CompiledRoute[], method: string, path: string) {
  let pathKnown = false;
  for (const r of routes) {
    const m = r.regex.exec(path);
    if (!m) continue;
    pathKnown = true;
    if (r.method !== method) continue;
    const params: Record<string, string> = {};
    r.names.forEach((n, i) => (params[n] = decodeURIComponent(m[i + 1])));
    return { route: r, params };
  }
  throw pathKnown ? new HttpError(405, "Method not allowed") : new HttpError(404, "Not found");
}

const MAX_BODY = 1 << 20;

export async function readBody(req: IncomingMessage): Promise<unknown> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req as AsyncIterable<Buffer>) {
    size += chunk.length;
    if (size > MAX_BODY) throw new HttpError(413, "Request body too large");
    chunks.push(chunk);
  }
  const text = Buffer.concat(chunks).toString("utf8");
  if (!text.trim()) return undefined;
  if (!/^application\/json\b/i.test(req.headers["content-type"] ?? "application/json")) return undefined; // forms post nothing we read
  try {
    return JSON.parse(text);
  } catch {
    throw new HttpError(422, "Invalid JSON body");
  }
}

export function send(res: ServerResponse, status: number, body: string, contentType = "application/json") {
  res.writeHead(status, body ? { "Content-Type": contentType, "Content-Length": Buffer.byteLength(body) } : {});
  res.end(body);
}

export function sendError(res: ServerResponse, status: number, message: string) {
  send(res, status, JSON.stringify({ error: message }));
}

// ---- input checks: each throws a 422 naming the offending key ----

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);

/** The body as an object, or its object under `wrapper` ({"project": {...}}). */
export function bodyObject(body: unknown, wrapper?: string): Obj {
  if (!isObj(body)) throw new HttpError(422, "Request body must be a JSON object");
  if (!wrapper) return body;
  const inner = body[wrapper];
  if (!isObj(inner)) throw new HttpError(422, `"${wrapper}" must be an object`);
  return inner;
}

export function optText(o: Obj, key: string): string | undefined {
  const v = o[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== "string") throw new HttpError(422, `"${key}" must be a string`);
  return v;
}

/** A required text that is not blank; returned trimmed. */
export function name(o: Obj, key: string): string {
  const v = optText(o, key)?.trim();
  if (!v) throw new HttpError(422, `${key.replace(/_/g, " ")} can't be blank`);
  return v;
}

export function optInt(o: Obj, key: string): number | undefined {
  const v = o[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== "number" || !Number.isSafeInteger(v)) throw new HttpError(422, `"${key}" must be an integer`);
  return v;
}

export function optTable(o: Obj, key: string): Obj | undefined {
  const v = o[key];
  if (v === undefined || v === null) return undefined;
  if (!isObj(v)) throw new HttpError(422, `"${key}" must be an object`);
  return v;
}

export function textList(o: Obj, key: string, required = true): string[] {
  const v = o[key];
  if ((v === undefined || v === null) && !required) return [];
  if (!Array.isArray(v) || !v.every((x) => typeof x === "string")) throw new HttpError(422, `"${key}" must be a list of strings`);
  return v;
}

export function tableList(o: Obj, key: string): Obj[] {
  const v = o[key];
  if (!Array.isArray(v) || !v.every(isObj)) throw new HttpError(422, `"${key}" must be a list of objects`);
  return v;
}

export function oneOf<T extends string>(value: string, allowed: readonly T[], key: string): T {
  if (!(allowed as readonly string[]).includes(value)) throw new HttpError(422, `"${key}" must be one of ${allowed.join(", ")}`);
  return value as T;
}

/** A non-negative integer query value, or undefined when absent. */
export function queryInt(query: URLSearchParams, key: string): number | undefined {
  const v = query.get(key);
  if (v === null || v === "") return undefined;
  if (!/^\d+$/.test(v)) throw new HttpError(422, `"${key}" must be a non-negative integer`);
  return Number(v);
}
