import { afterEach, expect, inject, test } from "vitest";
import { openSession, type Session } from "./support/session";
import { signIn } from "./support/sign_in";
// The global window.tarnwick that the program's bridge script defines.
import type {} from "../src/bridge/types";

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

test("a user signs in with a device code, reaches the dashboard and signs out", async () => {
  const devstack = inject("devstack");
  const opened = await openSession(devstack);
  session = opened;
  const { page, program } = opened;

  // The landing page, signed out, with the address's secret moved out of the address bar.
  await page.goto(opened.url);
  await page.getByRole("heading", { level: 1, name: "Tarnwick", exact: true }).waitFor();
  expect(new URL(page.url()).hash).toBe("");
  expect(await page.title()).toBe("Tarnwick - Lightning Fast File Transfers");
  expect(await page.locator('meta[name="description"]').getAttribute("content")).toBe(
    "Experience the future of file transfers with Tarnwick",
  );
  // The page's policy keeps a script slipped into it from running, and so from the bound calls.
  const injectedRan = await page.evaluate(() => {
    const script = document.createElement("script");
    script.textContent = "document.body.dataset.injected = 'ran';";
    document.head.append(script);
    return document.body.dataset.injected === "ran";
  });
  expect(injectedRan).toBe(false);
  const logoWidth = await page
    .locator('img[src="images/tarnwick-nobagrund.png"]')
    .evaluate((img: HTMLImageElement) => img.naturalWidth);
  expect(logoWidth).toBeGreaterThan(0);
  for (const text of [
    "Lightning-fast file transfers",
    "Send massive files at incredible speeds with bank-grade security. Simple, secure, and blazingly fast.",
    "Upload",
    "Drag and drop your files or select them manually",
    "Secure",
    "Your files are encrypted and transferred securely",
    "Easy Collaboration",
    "Invite team members and manage projects together",
    'New to Tarnwick? Clicking "Login" will guide you through creating your account.',
  ]) {
    await page.getByText(text, { exact: true }).waitFor();
  }

  // The sign-in screen: once the bridge is ready and the status says signed out, the button
  // starts the device flow.
  await page.getByRole("link", { name: "Login", exact: true }).click();
  await page.waitForURL((address) => address.pathname === "/login");
  await page.getByText("Welcome to Tarnwick", { exact: true }).waitFor();
  await page.getByText("Log in with Device Flow", { exact: true }).waitFor();
  await page.getByText("Log in to access your Tarnwick dashboard", { exact: true }).waitFor();

  // The user code comes back to the page, and the provider's page (with the same code) is
  // printed for the user to open: the bridge has no browser of its own to open. Approving there
  // signs the program in and the screen moves on by itself.
  await signIn(opened, devstack, async () => {
    const button = page.getByRole("button", { name: "Check your browser", exact: true });
    await button.waitFor();
    expect(await button.isDisabled()).toBe(true);
    await page.getByText("Please check your browser for the code:", { exact: true }).waitFor();
    await page.getByText("A browser window should have opened automatically.", { exact: true }).waitFor();
  });
  await page.getByRole("heading", { level: 1, name: "Welcome to your Dashboard", exact: true }).waitFor();
  expect(await page.evaluate(() => window.tarnwick!.App.IsLoggedIn())).toBe(true);
  const profile = await page.evaluate(() => window.tarnwick!.App.GetUserProfile());
  expect(profile).toMatchObject({ email: "demo@tarnwick.test" });

  // Signing out ("auth:logout" over the event stream) sends the dashboard back to the sign-in
  // screen, ready for a new sign-in.
  await page.evaluate(() => window.tarnwick!.App.Logout());
  await page.waitForURL((address) => address.pathname === "/login");
  await page.getByRole("button", { name: "Log in with Device Flow", exact: true }).waitFor();
  expect(await page.evaluate(() => window.tarnwick!.App.IsLoggedIn())).toBe(false);
  const log = program.log;
  expect(log).toContain("Got access token:");
  expect(log).toContain("Logged out");
  // The provider's answers are written out, but never the device code or a token.
  expect(log).toContain("Response body:");
  expect(log).not.toMatch(/"(device_code|access_token|id_token|refresh_token)"\s*:\s*"(?!\[redacted\]")/);
});

test("a session whose token the service no longer accepts ends on the sign-in screen with the reason", async () => {
  const devstack = inject("devstack");
  const opened = await openSession(devstack);
  session = opened;
  const { page, program } = opened;
  await page.goto(opened.url);
  await page.getByRole("link", { name: "Login", exact: true }).click();
  await signIn(opened, devstack, undefined, 4);
  await page.getByRole("heading", { level: 1, name: "Welcome to your Dashboard", exact: true }).waitFor();

  // Once the token has run out, the service refuses it: the program signs out by itself
  // ("auth:expired" over the event stream) and the page says why.
  await new Promise((resolve) => setTimeout(resolve, 5_000));
  const refused = await page.evaluate(() =>
    window.tarnwick!.App.GetUserProfile().then(
      () => "",
      (reason: unknown) => String(reason instanceof Error ? reason.message : reason),
    ),
  );
  expect(refused).not.toBe("");
  await page.waitForURL((address) => address.pathname === "/login");
  await page.getByText("Your session has expired. Please sign in again.", { exact: true }).waitFor();
  await page.getByRole("button", { name: "Log in with Device Flow", exact: true }).waitFor();
  expect(await page.evaluate(() => window.tarnwick!.App.IsLoggedIn())).toBe(false);
  expect(program.log).toContain("Session expired: signed out");
  expect(program.log.match(/Session expired: signed out/g)).toHaveLength(1);
});
