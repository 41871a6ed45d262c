import { afterEach, expect, inject, test } from "vitest";
import { captureChecked } from "./support/screenshot";
import type { Session } from "./support/session";
import { openSignedIn } from "./support/sign_in";
// The global window.tarnwick that the program's bridge script defines.
import type {} from "../src/bridge/types";

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

interface Quota {
  quota: { purchased: string };
}

test("a plan is bought: the checkout address is printed, paid, and the screen turns to success with more storage", async () => {
  const devstack = inject("devstack");
  const { page, program } = await openSignedIn(devstack, (opened) => (session = opened));
  const purchased = async () => ((await page.evaluate(() => window.tarnwick!.App.GetPersonalQuota())) as Quota).quota.purchased;
  const before = await purchased();

  await page.getByRole("list", { name: "Actions" }).getByRole("link", { name: "Buy Storage", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "Billing & Storage" }).waitFor();
  const plans = page.getByRole("article");
  await plans.first().waitFor();
  await captureChecked(page, "billing", ["Storage Quotas", "Personal Account", "Account Type", "Enterprise"]);

  // The first plan, for the personal account: its checkout page opens in the system's browser,
  // which the bridge prints.
  const plan = plans.filter({ has: page.getByRole("button", { name: "Purchase", exact: true }) }).first();
  await plan.getByRole("button", { name: "Purchase", exact: true }).click();
  await page.getByRole("heading", { name: "Processing Payment", exact: true }).waitFor();
  const opening = await program.waitForLine(/^Open in your browser: (http\S+checkout\S*)$/m, 10_000);
  // Still waiting while the payment is open.
  await new Promise((resume) => setTimeout(resume, 2500));
  await page.getByRole("heading", { name: "Processing Payment", exact: true }).waitFor();

  // The person pays on the checkout page; the next poll sees it.
  expect((await fetch(opening[1], { method: "POST" })).status).toBe(200);
  await page.getByText("Payment successful! Your credits have been added.", { exact: true }).waitFor();
  await page.getByRole("heading", { level: 1, name: "Billing & Storage" }).waitFor();
  expect(await purchased()).not.toBe(before);
  await page.getByRole("region", { name: "Personal Account" }).getByText(`of ${await purchased()}`, { exact: false }).waitFor();
});
