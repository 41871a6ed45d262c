import { expect } from "vitest";
import { approveDevice } from "./idp";
import type { ProgramOptions } from "./program";
import { openSession, type Session } from "./session";

// Signs the demo user in from the sign-in screen as a user would: starts the device flow, takes
// the code from the provider's address the program prints, approves it at the provider and waits
// for the dashboard. `whileWaiting` runs while the screen shows the code, before the approval;
// `tokenTtlSeconds` shortens the life of the session's token.
export async function signIn(
  { page, program }: Session,
  devstack: Record<string, string>,
  whileWaiting?: (userCode: string) => Promise<void>,
  tokenTtlSeconds?: number,
): Promise<void> {
  await page.getByRole("button", { name: "Log in with Device Flow", exact: true }).click();
  const openedURL = await program.waitForLine(/^Open in your browser: (https:\/\/\S+)$/m, 10_000);
  const userCode = new URL(openedURL[1]).searchParams.get("user_code");
  expect(userCode).toMatch(/^[A-Z]{4}-[A-Z]{4}$/);
  await page.getByText(userCode!, { exact: true }).waitFor();
  await whileWaiting?.(userCode!);

  // The program polls the provider every 5 s; the screen moves on by itself.
  await approveDevice(devstack, userCode!, undefined, tokenTtlSeconds);
  await page.waitForURL((address) => address.pathname === "/dashboard", { timeout: 30_000 });
}

// Opens a program and a page on it, and signs the demo user in from the landing page. `keep` gets
// the session first, so that the test's cleanup ends it even when signing in fails.
export async function openSignedIn(
  devstack: Record<string, string>,
  keep: (session: Session) => void,
  options: ProgramOptions = {},
): Promise<Session> {
  const opened = await openSession(devstack, options);
  keep(opened);
  await opened.page.goto(opened.url);
  await opened.page.getByRole("link", { name: "Login", exact: true }).click();
  await signIn(opened, devstack);
  return opened;
}
