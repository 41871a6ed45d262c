import { afterEach, expect, inject, test } from "vitest";
import { registerPerson } from "./support/idp";
import type { Session } from "./support/session";
import { openSignedIn } from "./support/sign_in";
// The global window.tarnwick that the program's bridge script defines.
import type {} from "../src/bridge/types";

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

test("a project and an organization are created from the dashboard, and a member is invited, promoted and removed", async () => {
  const devstack = inject("devstack");
  // Someone who already has an account, to be invited.
  await registerPerson(devstack, "mia@tarnwick.test");
  const { page } = await openSignedIn(devstack, (opened) => (session = opened));
  const actions = page.getByRole("list", { name: "Actions" });

  // A personal project.
  await actions.getByRole("link", { name: "New Project", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "Create New Project" }).waitFor();
  const create = page.getByRole("button", { name: "Create Project", exact: true });
  expect(await create.isDisabled()).toBe(true);
  await page.getByLabel("Project Name").fill("Harbour Documentary");
  await page.getByLabel("Storage Region").selectOption({ label: "Europe (Ireland)" });
  await create.click();
  await page.waitForURL((address) => address.pathname === "/dashboard");
  await page.getByRole("table", { name: "Projects" }).getByRole("cell", { name: "Harbour Documentary", exact: true }).waitFor();

  // An organization, then its members' screen from its card.
  await actions.getByRole("link", { name: "New Organization", exact: true }).click();
  await page.getByLabel("Organization Name").fill("Harbour Films");
  await page.getByLabel("Description (Optional)").fill("Night shoots on the quay");
  await page.getByRole("button", { name: "Create Organization", exact: true }).click();
  await page.waitForURL((address) => address.pathname === "/dashboard");
  const card = page.getByRole("list", { name: "Organizations" }).getByRole("link", { name: /Harbour Films/ });
  await card.click();
  await page.waitForURL((address) => address.pathname === "/dashboard/organizations/manage");
  const organizationId = new URL(page.url()).searchParams.get("id")!;
  await page.getByText("Night shoots on the quay", { exact: true }).waitFor();
  const members = page.getByRole("listitem").filter({ has: page.getByRole("combobox") });
  await expect.poll(() => members.count()).toBe(1);

  // Someone without an account cannot be invited.
  await page.getByRole("button", { name: "Invite User", exact: true }).click();
  const form = page.getByRole("form", { name: "Invite New User" });
  await form.getByLabel("Email Address").fill("nobody@tarnwick.test");
  await form.getByRole("button", { name: "Send Invite", exact: true }).click();
  await form
    .getByRole("alert")
    .getByText(/User not found\. Please make sure the user has signed up for an account first\./)
    .waitFor();

  // Mia joins as a member, becomes an admin and is removed again.
  await form.getByLabel("Email Address").fill("mia@tarnwick.test");
  await form.getByRole("button", { name: "Send Invite", exact: true }).click();
  await expect.poll(() => members.count()).toBe(2);
  const mia = members.filter({ hasText: "mia@tarnwick.test" });
  await mia.getByRole("combobox").selectOption({ label: "Admin" });
  const roles = async () =>
    ((await page.evaluate((id) => window.tarnwick!.App.GetOrganizationUsers(id), organizationId)) as { role: string; user?: { email?: string } }[])
      .filter((member) => member.user?.email === "mia@tarnwick.test")
      .map((member) => member.role);
  await expect.poll(roles).toEqual(["admin"]);
  page.once("dialog", (dialog) => {
    expect(dialog.message()).toBe("Are you sure you want to remove this user from the organization?");
    void dialog.accept();
  });
  await mia.getByRole("button", { name: "Remove user from organization", exact: true }).click();
  await expect.poll(() => members.count()).toBe(1);
  await expect.poll(roles).toEqual([]);
});
