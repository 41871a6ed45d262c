// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { OrganizationUser } from "../bridge/records";
import "../test/dom_cleanup";
import { installBridge } from "../test/fake_bridge";
import { renderApp } from "../test/render_app";

const stamp = { created_at: "", updated_at: "" };
const organization = { id: "o1", name: "Acme Research", description: "Field data for the coast survey", ...stamp };

// Ann is the admin; Bob is named only through his user record; the third member has no name.
function team(): OrganizationUser[] {
  return [
    {
      organization_id: "o1",
      user_id: "u1",
      role: "admin",
      ...stamp,
      user: { id: "u1", name: "ann lee", email: "ann@acme.test", ...stamp },
    },
    {
      organization_id: "o1",
      role: "member",
      ...stamp,
      user: { id: "u2", name: "Bob Stone", email: "bob@acme.test", ...stamp },
    },
    { organization_id: "o1", user_id: "u3", role: "billing", ...stamp },
  ];
}

const argsOf = (bridge: ReturnType<typeof installBridge>, operation: string) =>
  bridge.calls.filter((call) => call.operation === operation).map((call) => call.args);

function card(name: string) {
  return screen.getByRole("listitem", { name });
}

// The members screen of o1 as the user with the given ID sees it; `members` answers every fetch.
async function openAs(
  profileId: string,
  members: () => OrganizationUser[],
  handlers: Parameters<typeof installBridge>[0] = {},
) {
  const bridge = installBridge({
    "App.IsLoggedIn": () => true,
    "App.GetOrganization": () => organization,
    "App.GetOrganizationUsers": () => members(),
    "App.GetUserProfile": () => ({ id: profileId, name: "", email: "", avatar_url: "" }),
    ...handlers,
  });
  renderApp("/dashboard/organizations/manage?id=o1");
  await screen.findByRole("heading", { name: "Acme Research" });
  return bridge;
}

let alert: ReturnType<typeof vi.fn>;
let confirm: ReturnType<typeof vi.fn>;
beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  alert = vi.fn();
  confirm = vi.fn(() => true);
  vi.spyOn(window, "alert").mockImplementation(alert);
  vi.spyOn(window, "confirm").mockImplementation(confirm);
});

describe("members screen for an admin", () => {
  it("shows every member as a card, the admin's own highlighted and locked", async () => {
    const bridge = await openAs("u1", team);
    expect(screen.getByText("Field data for the coast survey")).toBeTruthy();
    expect(screen.getByText("Manage who has access to this organization and their roles")).toBeTruthy();
    expect(screen.queryByText("You have limited permissions in this organization")).toBeNull();
    await waitFor(() => expect(within(card("ann lee")).queryByText("You")).toBeTruthy());

    const cards = screen.getAllByRole("listitem");
    expect(cards.map((item) => item.getAttribute("aria-label"))).toEqual(["ann lee", "Bob Stone", "Unknown User"]);
    expect(cards[0].textContent).toMatch(/^Aann leeYouann@acme\.testAdmin/);
    expect(cards[2].textContent).toMatch(/^\?Unknown UserBilling/);

    const own = within(card("ann lee"));
    expect(own.getByRole("combobox", { name: "Role of ann lee" })).toHaveProperty("disabled", true);
    expect(own.getByRole("button", { name: "You cannot remove yourself" })).toHaveProperty("disabled", true);
    const bob = within(card("Bob Stone"));
    expect(bob.queryByText("You")).toBeNull();
    expect(bob.getByRole("combobox", { name: "Role of Bob Stone" })).toHaveProperty("disabled", false);
    expect(bob.getByRole("button", { name: "Remove user from organization" })).toHaveProperty("disabled", false);

    // Forced past the disabled chooser, the handler still refuses.
    fireEvent.change(own.getByRole("combobox"), { target: { value: "member" } });
    expect(alert).toHaveBeenCalledWith("You cannot change your own role. Ask another admin to modify your permissions.");
    expect(argsOf(bridge, "UpdateOrganizationUserRole")).toEqual([]);
  });

  it("invites: checks the address, translates a refusal, and reports success when reopened", async () => {
    let members = team();
    let invite: () => unknown = () => {
      throw "failed to add user to organization: API error: 404 Not Found (404): {\"error\":\"user not found\"}";
    };
    const bridge = await openAs("u1", () => members, { "App.AddUserToOrganization": () => invite() });
    const toggle = screen.getByRole("button", { name: "Invite User" });
    fireEvent.click(toggle);
    const form = within(screen.getByRole("form", { name: "Invite New User" }));
    const role = form.getByLabelText("Role");
    expect(role).toHaveProperty("value", "member");
    expect(within(role).getAllByRole("option").map((option) => [option.textContent, option.title])).toEqual([
      ["Select role", ""],
      ["Admin", "Full access to organization settings and user management"],
      ["Member", "Can access organization projects and collaborate"],
      ["Billing", "Can manage billing and payments"],
    ]);

    const send = form.getByRole("button", { name: "Send Invite" });
    const email = form.getByLabelText("Email Address");
    expect(email.getAttribute("type")).toBe("email");
    expect(send).toHaveProperty("disabled", true);
    fireEvent.change(email, { target: { value: "   " } });
    expect(send).toHaveProperty("disabled", true);
    fireEvent.change(email, { target: { value: "carol@acme" } });
    fireEvent.click(send);
    expect(alert).toHaveBeenCalledWith("Please enter a valid email address");
    expect(argsOf(bridge, "AddUserToOrganization")).toEqual([]);

    fireEvent.change(email, { target: { value: "carol@acme.test" } });
    fireEvent.change(role, { target: { value: "billing" } });
    fireEvent.click(send);
    expect((await form.findByRole("alert")).textContent).toBe(
      "Error inviting user: User not found. Please make sure the user has signed up for an account first.",
    );

    invite = () => {
      const carol = { id: "u4", name: "Carol", ...stamp };
      members = [...team(), { organization_id: "o1", user_id: "u4", role: "billing", ...stamp, user: carol }];
      return members[3];
    };
    const fetches = argsOf(bridge, "GetOrganizationUsers").length;
    fireEvent.click(send);
    await screen.findByRole("listitem", { name: "Carol" });
    expect(screen.queryByRole("form", { name: "Invite New User" })).toBeNull();
    expect(argsOf(bridge, "GetOrganizationUsers").length).toBe(fetches + 1);
    expect(argsOf(bridge, "AddUserToOrganization")).toEqual([
      ["o1", "carol@acme.test", "billing"],
      ["o1", "carol@acme.test", "billing"],
    ]);

    fireEvent.click(toggle);
    const reopened = within(screen.getByRole("form", { name: "Invite New User" }));
    expect(reopened.getByRole("status").textContent).toBe("Success! User invitation sent successfully.");
    expect(reopened.queryByRole("alert")).toBeNull();
    expect(reopened.getByLabelText("Email Address")).toHaveProperty("value", "");
    expect(reopened.getByLabelText("Role")).toHaveProperty("value", "member");
    fireEvent.click(reopened.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("form", { name: "Invite New User" })).toBeNull();
  });

  it("changes a role and removes a member after confirmation, refetching the list each time", async () => {
    let members = team();
    const bridge = await openAs("u1", () => members, {
      "App.UpdateOrganizationUserRole": (_organization, userId, role) => {
        members = members.map((member) => (member.user?.id === userId ? { ...member, role: role as string } : member));
        return members[1];
      },
      "App.RemoveUserFromOrganization": (_organization, userId) => {
        members = members.filter((member) => member.user_id !== userId);
        return null;
      },
    });
    await waitFor(() => expect(within(card("ann lee")).queryByText("You")).toBeTruthy());

    // Bob's ID comes from his user record: the member has no user_id.
    fireEvent.change(within(card("Bob Stone")).getByRole("combobox"), { target: { value: "admin" } });
    await waitFor(() => expect(within(card("Bob Stone")).getByRole("combobox")).toHaveProperty("value", "admin"));
    expect(argsOf(bridge, "UpdateOrganizationUserRole")).toEqual([["o1", "u2", "admin"]]);

    fireEvent.click(within(card("Unknown User")).getByRole("button", { name: "Remove user from organization" }));
    expect(confirm).toHaveBeenCalledWith("Are you sure you want to remove this user from the organization?");
    await waitFor(() => expect(screen.queryByRole("listitem", { name: "Unknown User" })).toBeNull());
    expect(argsOf(bridge, "RemoveUserFromOrganization")).toEqual([["o1", "u3"]]);

    // Declined: nothing is sent.
    confirm.mockReturnValue(false);
    fireEvent.click(within(card("Bob Stone")).getByRole("button", { name: "Remove user from organization" }));
    expect(argsOf(bridge, "RemoveUserFromOrganization")).toEqual([["o1", "u3"]]);
    expect(alert).not.toHaveBeenCalled();
  });

  it("shows nothing when a role change or removal fails, and the list stays as fetched", async () => {
    const bridge = await openAs("u1", team, {
      "App.UpdateOrganizationUserRole": () => {
        throw "failed to update user role: API error: 500 Internal Server Error (500): boom";
      },
      "App.RemoveUserFromOrganization": () => {
        throw "failed to remove user: API error: 500 Internal Server Error (500): boom";
      },
    });
    await waitFor(() => expect(within(card("ann lee")).queryByText("You")).toBeTruthy());
    const bob = within(card("Bob Stone"));
    fireEvent.change(bob.getByRole("combobox"), { target: { value: "billing" } });
    await waitFor(() => expect(argsOf(bridge, "UpdateOrganizationUserRole")).toEqual([["o1", "u2", "billing"]]));
    await waitFor(() => expect(bob.getByRole("combobox")).toHaveProperty("disabled", false));
    fireEvent.click(bob.getByRole("button", { name: "Remove user from organization" }));
    await waitFor(() => expect(argsOf(bridge, "RemoveUserFromOrganization")).toEqual([["o1", "u2"]]));
    await waitFor(() => expect(bob.getByRole("button", { name: "Remove user from organization" })).toHaveProperty("disabled", false));
    expect(bob.getByRole("combobox")).toHaveProperty("value", "member");
    expect(screen.getAllByRole("listitem")).toHaveLength(3);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("members screen for a non-admin", () => {
  it("explains the limited permissions and offers no way to change anything", async () => {
    const bridge = await openAs("u3", team);
    await screen.findByText("You have limited permissions in this organization");
    expect(
      screen.getByText(
        "As a billing, you can view members but cannot invite new users or modify roles. Contact an administrator if you need these permissions.",
      ),
    ).toBeTruthy();
    expect(screen.getByText("View organization members and their roles")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Invite User" })).toBeNull();
    expect(screen.queryByRole("button", { name: /remove/i })).toBeNull();
    for (const chooser of screen.getAllByRole("combobox")) expect(chooser).toHaveProperty("disabled", true);

    fireEvent.change(within(card("Bob Stone")).getByRole("combobox"), { target: { value: "admin" } });
    expect(alert).toHaveBeenCalledWith(
      "You don't have permission to change user roles. Only administrators can manage user permissions.",
    );
    expect(argsOf(bridge, "UpdateOrganizationUserRole")).toEqual([]);
  });

  it("counts a viewer who is no member as a member, and says when there are none", async () => {
    await openAs("u1", () => []);
    await screen.findByText(/^As a member, you can view members/);
    expect(screen.getByText("No members in this organization yet")).toBeTruthy();
    expect(screen.queryByText("No users yet")).toBeNull();
  });
});

describe("members screen without an organization", () => {
  it("says so when the address carries no ID, and asks nothing", async () => {
    const bridge = installBridge({ "App.IsLoggedIn": () => true, "App.GetOrganization": () => organization });
    renderApp("/dashboard/organizations/manage");
    await screen.findByText("Organization not found");
    expect(screen.getByText("No organization ID provided.")).toBeTruthy();
    expect(argsOf(bridge, "GetOrganization")).toEqual([]);
  });

  it("waits for the organization, then says when there is none", async () => {
    let answer!: (found: null) => void;
    installBridge({
      "App.IsLoggedIn": () => true,
      "App.GetOrganization": () => new Promise((resolve) => (answer = resolve)),
      "App.GetOrganizationUsers": () => [],
      "App.GetUserProfile": () => ({ id: "u1", name: "", email: "", avatar_url: "" }),
    });
    renderApp("/dashboard/organizations/manage?id=o9");
    await screen.findByText("Loading organization...");
    act(() => answer(null));
    await screen.findByText("Organization not found");
    expect(screen.queryByText("No organization ID provided.")).toBeNull();
  });
});
