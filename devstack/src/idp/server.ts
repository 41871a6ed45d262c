// HTTPS stand-in for the Auth0 tenant: the device-authorization endpoints the
// program calls, the page a user approves on, and admin routes for tests.
import { createServer } from "node:https";
import type { IncomingMessage, ServerResponse } from "node:http";
import type { Certificates } from "../certs.js";
import { createTokenIssuer, type TokenIssuer } from "../tokens.js";
import { DeviceGrants, normalizeUserCode } from "./devices.js";
import { closeServer, guard, HttpError, isAdmin, listen, readFields, readJsonObject, sendJson } from "./http.js";
import { activationPage, CSRF_COOKIE, CsrfTokens, enterCodePage, newCookieValue, readCookie, resultPage } from "./page.js";
import { DEMO_EMAIL, identityClaims, normalizeEmail } from "./users.js";

const DEVICE_GRANT = "urn:ietf:params:oauth:grant-type:device_code";
const TOKEN_TTL_SECONDS = 86400;

export interface IdpOptions {
  port: number;
  certificates: Certificates;
  clientId: string;
  adminSecret: string;
  demoEmail?: string;
  /** Seconds a device must wait between polls; tests shorten it. */
  pollIntervalSeconds?: number;
}

export interface Idp {
  url: string;
  /** Host and port, as AUTH0_DOMAIN names it. */
  domain: string;
  tokens: TokenIssuer;
  close(): Promise<void>;
}

export async function startIdp(options: IdpOptions): Promise<Idp> {
  const grants = new DeviceGrants(options.pollIntervalSeconds ?? 5);
  const csrf = new CsrfTokens();
  const demoEmail = options.demoEmail ?? DEMO_EMAIL;
  let tokens: TokenIssuer | undefined;
  let baseUrl = "";

  function issueTokens(email: string, ttlSeconds: number, scope: string) {
    const claims = identityClaims(email);
    const accessToken = tokens!.signToken({ ...claims, scope, azp: options.clientId }, ttlSeconds);
    // Auth0 answers with an id token only when the openid scope was asked for.
    const idToken = scope.split(" ").includes("openid") ? tokens!.signToken({ ...claims, email_verified: true }, ttlSeconds) : undefined;
    return { access_token: accessToken, ...(idToken ? { id_token: idToken } : {}), token_type: "Bearer", expires_in: ttlSeconds, scope };
  }

  function checkClient(clientId: string | undefined): void {
    if (clientId !== options.clientId) {
      throw new HttpError(401, { error: "unauthorized_client", error_description: "Unknown client or client not authorized for this grant." });
    }
  }

  async function deviceCode(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const fields = await readFields(req);
    checkClient(fields.client_id);
    if (fields.audience !== undefined && fields.audience !== tokens!.audience) {
      throw new HttpError(403, { error: "access_denied", error_description: `Service not found: ${fields.audience}` });
    }
    const grant = grants.create(fields.scope ?? "");
    const page = `${baseUrl}/activate`;
    sendJson(res, 200, {
      device_code: grant.deviceCode,
      user_code: grant.userCode,
      verification_uri: page,
      verification_uri_complete: `${page}?user_code=${encodeURIComponent(grant.userCode)}`,
      expires_in: grant.expiresIn,
      interval: grant.interval,
    });
  }

  async function token(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const fields = await readFields(req);
    if (fields.grant_type !== DEVICE_GRANT) {
      throw new HttpError(403, { error: "unsupported_grant_type", error_description: `Unsupported grant type: ${fields.grant_type ?? ""}` });
    }
    checkClient(fields.client_id);
    if (!fields.device_code) throw new HttpError(400, { error: "invalid_request", error_description: "Missing required parameter: device_code" });
    const result = grants.poll(fields.device_code);
    if (!result.ok) {
      return sendJson(res, result.error === "slow_down" ? 429 : 403, { error: result.error, error_description: result.description });
    }
    sendJson(res, 200, issueTokens(result.email, result.tokenTtlSeconds ?? TOKEN_TTL_SECONDS, result.scope));
  }

  function sendHtml(res: ServerResponse, status: number, html: string, cookie?: string): void {
    res.writeHead(status, {
      "content-type": "text/html; charset=utf-8",
      "cache-control": "no-store",
      "x-frame-options": "DENY",
      "content-security-policy": "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'",
      ...(cookie ? { "set-cookie": `${CSRF_COOKIE}=${cookie}; Path=/activate; HttpOnly; Secure; SameSite=Strict` } : {}),
    });
    res.end(html);
  }

  function showActivation(req: IncomingMessage, res: ServerResponse, url: URL): void {
    const given = url.searchParams.get("user_code");
    if (!given) return sendHtml(res, 200, enterCodePage(""));
    const userCode = grants.pendingUserCode(given);
    if (!userCode) return sendHtml(res, 404, enterCodePage("That code is unknown, expired or already used."));
    const cookie = readCookie(req.headers.cookie, CSRF_COOKIE) || newCookieValue();
    sendHtml(res, 200, activationPage(userCode, csrf.issue(cookie, userCode), demoEmail), cookie);
  }

  async function submitActivation(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const fields = await readFields(req);
    const userCode = normalizeUserCode(fields.user_code ?? "");
    if (!csrf.consume(fields.csrf ?? "", readCookie(req.headers.cookie, CSRF_COOKIE), userCode)) {
      return sendHtml(res, 403, resultPage("Request refused", "This form has expired or did not come from this page. Open the link again."));
    }
    if (fields.action === "deny") {
      return grants.deny(userCode)
        ? sendHtml(res, 200, resultPage("Access denied", "The device was not signed in. You can close this window."))
        : sendHtml(res, 404, resultPage("Code not found", "That code is unknown, expired or already used."));
    }
    const email = normalizeEmail(fields.email ?? "");
    if (fields.action !== "approve" || !email) return sendHtml(res, 400, resultPage("Request refused", "Choose Approve or Deny with a valid e-mail."));
    return grants.approve(userCode, email)
      ? sendHtml(res, 200, resultPage("Device approved", `Signed in as ${email}. You can close this window and return to Tarnwick.`))
      : sendHtml(res, 404, resultPage("Code not found", "That code is unknown, expired or already used."));
  }

  function tokenTtl(ttl: unknown): number {
    if (typeof ttl !== "number" || !Number.isInteger(ttl) || ttl < -86400 || ttl > 30 * 86400) {
      throw new HttpError(400, { error: "invalid_request", message: "ttl_seconds must be an integer of at most 30 days" });
    }
    return ttl;
  }

  async function admin(req: IncomingMessage, res: ServerResponse, path: string): Promise<void> {
    if (!isAdmin(req, options.adminSecret)) throw new HttpError(401, { error: "unauthorized", message: "Missing or wrong X-Devstack-Admin header" });
    const body = await readJsonObject(req);
    const userCode = typeof body.user_code === "string" ? body.user_code : "";
    const decided = (ok: boolean) =>
      ok ? sendJson(res, 200, { ok: true }) : sendJson(res, 404, { error: "not_found", message: "No pending device code with that user_code" });
    switch (path) {
      case "/admin/device/approve": {
        const email = normalizeEmail(typeof body.email === "string" ? body.email : demoEmail);
        if (!email) throw new HttpError(400, { error: "invalid_request", message: "email is not a valid e-mail address" });
        // A short life lets tests see a session expire without waiting a day.
        return decided(grants.approve(userCode, email, body.ttl_seconds === undefined ? null : tokenTtl(body.ttl_seconds)));
      }
      case "/admin/device/deny":
        return decided(grants.deny(userCode));
      case "/admin/device/expire":
        return decided(grants.expire(userCode));
      case "/admin/token": {
        const email = normalizeEmail(typeof body.email === "string" ? body.email : "");
        if (!email) throw new HttpError(400, { error: "invalid_request", message: "email is required" });
        const ttl = tokenTtl(body.ttl_seconds ?? TOKEN_TTL_SECONDS);
        return sendJson(res, 200, issueTokens(email, ttl, "openid profile email"));
      }
    }
    throw new HttpError(404, { error: "not_found", message: "Not Found" });
  }

  const server = createServer(
    { key: options.certificates.key, cert: options.certificates.cert },
    guard(async (req, res) => {
      const url = new URL(req.url ?? "/", baseUrl);
      const route = `${req.method} ${url.pathname}`;
      if (route === "POST /oauth/device/code") return deviceCode(req, res);
      if (route === "POST /oauth/token") return token(req, res);
      if (route === "GET /activate") return showActivation(req, res, url);
      if (route === "POST /activate") return submitActivation(req, res);
      if (req.method === "POST" && url.pathname.startsWith("/admin/")) return admin(req, res, url.pathname);
      throw new HttpError(404, { error: "not_found", error_description: "Not Found" });
    }),
  );
  const port = await listen(server, options.port);
  const domain = `127.0.0.1:${port}`;
  baseUrl = `https://${domain}`;
  tokens = createTokenIssuer(`${baseUrl}/`, options.clientId);
  return { url: baseUrl, domain, tokens, close: () => closeServer(server) };
}
