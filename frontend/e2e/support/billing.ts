import type { Page } from "playwright-core";
import { expect } from "vitest";
// The global window.tarnwick that the program's bridge script defines.
import type {} from "../../src/bridge/types";

// Buys the first plan for the signed-in user's personal account through the page's bridge and
// pays it on the devstack's checkout page, as the person would in their browser.
export async function buyPersonalStorage(page: Page): Promise<void> {
  const plans = (await page.evaluate(() => window.tarnwick!.App.GetPaymentPlans())) as { id: string }[];
  const checkout = (await page.evaluate(
    (plan) => window.tarnwick!.App.CreateCheckoutSession(plan, "user", ""),
    plans[0].id,
  )) as { checkout_url: string };
  expect((await fetch(checkout.checkout_url, { method: "POST" })).status).toBe(200);
}
