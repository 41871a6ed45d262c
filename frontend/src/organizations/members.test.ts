import { describe, expect, it } from "vitest";
import type { OrganizationUser } from "../bridge/records";
import { inviteErrorMessage, isEmailAddress, memberUserId, refusal, viewerRole } from "./members";

const notFound = "User not found. Please make sure the user has signed up for an account first.";
const alreadyMember = "This user is already a member of the organization.";
const noPermission = "You don't have permission to invite users to this organization.";
const tryAgain = "Failed to invite user. Please try again or contact support.";
const context = "failed to add user to organization: ";

describe("inviteErrorMessage", () => {
  it.each([
    // The program's texts for a refused invitation, as the bridge passes them on.
    [`${context}API error: 422 Unprocessable Entity (422): {"error":"Email is invalid"}`, "Email is invalid"],
    [`${context}API error: 404 Not Found (404): {"error":"no such user"}`, notFound],
    ["User not found", notFound],
    [`${context}API error: 409 Conflict (409): {"error":"user is already a member"}`, alreadyMember],
    [`${context}API error: 400 Bad Request (400): membership already exists`, alreadyMember],
    [`${context}API error: 403 Forbidden (403): {"error":"forbidden"}`, noPermission],
    ["unauthorized", noPermission],
    ["missing permission", noPermission],
    // The body's error text ends at a quote or a closing brace; blanks around the colon are allowed.
    [`API error: 400 Bad Request (400): {"error":"Role must be one of admin, member}`, "Role must be one of admin, member"],
    [`API error: 400 Bad Request (400): { "error" : "Bad role", "field": "role"}`, "Bad role"],
    // A status text without a reason still has the form.
    [`API error: 499 (499): {"error":"Client went away"}`, "Client went away"],
    // Not the form: a body that is no object, or whose first member is not "error".
    [`${context}API error: 500 Internal Server Error (500): upstream down`, tryAgain],
    [`${context}API error: 422 Unprocessable Entity (422): {"message":"x","error":"y"}`, tryAgain],
    [`${context}API error: 422 Unprocessable Entity (422): {"error":""}`, tryAgain],
    [`${context}Post "https://api.example/x": dial tcp: connection refused`, tryAgain],
    ["[SafeRuntime] Cannot call App.AddUserToOrganization: object not bound", "[SafeRuntime] Cannot call App.AddUserToOrganization: object not bound"],
    ["", ""],
  ])("%j → %j", (message, shown) => {
    expect(inviteErrorMessage(message)).toBe(shown);
  });

  it("applies the rules in order: the first match wins", () => {
    // Both a 404 and "already exists": the 404 rule comes first.
    expect(inviteErrorMessage(`API error: 404 Not Found (404): {"error":"invite already exists"}`)).toBe(notFound);
    // A 403 whose body has an error text: permission comes before the body's text.
    expect(inviteErrorMessage(`API error: 403 Forbidden (403): {"error":"Not your organization"}`)).toBe(noPermission);
  });
});

describe("isEmailAddress", () => {
  it.each([
    ["ann@example.com", true],
    ["ann.lee+work@mail.example.co.uk", true],
    ["a@b.c", true],
    ["ann@example", false],
    ["ann.example.com", false],
    ["ann@@example.com", false],
    ["ann lee@example.com", false],
    [" ann@example.com", false], // checked as typed, so a blank at either end fails
    ["ann@example.com ", false],
    ["@example.com", false],
    ["ann@.com", false],
    ["ann@example.", false],
  ])("%j → %s", (text, valid) => {
    expect(isEmailAddress(text)).toBe(valid);
  });
});

function member(fields: Partial<OrganizationUser>): OrganizationUser {
  return { organization_id: "o1", role: "member", created_at: "", updated_at: "", ...fields };
}

describe("members and the viewer", () => {
  it("takes a member's user ID from user_id, else from its user", () => {
    expect(memberUserId(member({ user_id: "u1", user: { id: "u9", created_at: "", updated_at: "" } }))).toBe("u1");
    expect(memberUserId(member({ user: { id: "u9", created_at: "", updated_at: "" } }))).toBe("u9");
    expect(memberUserId(member({}))).toBeUndefined();
  });

  it.each([
    ["the viewer's own membership", "u2", "billing"],
    ["a viewer named only in the user record", "u3", "admin"],
    ["a viewer who is no member", "u7", "member"],
    ["no profile yet", undefined, "member"],
    ["an empty profile ID, which must not match a member without ID", "", "member"],
  ])("role for %s", (_case, profileId, role) => {
    const members = [
      member({ user_id: "u1", role: "admin" }),
      member({ user_id: "u2", role: "billing" }),
      member({ role: "admin", user: { id: "u3", created_at: "", updated_at: "" } }),
      member({ role: "admin" }),
    ];
    expect(viewerRole(members, profileId)).toBe(role);
  });

  it.each([
    ["changeRole", false, false, "You don't have permission to change user roles. Only administrators can manage user permissions."],
    ["changeRole", false, true, "You don't have permission to change user roles. Only administrators can manage user permissions."],
    ["changeRole", true, true, "You cannot change your own role. Ask another admin to modify your permissions."],
    ["changeRole", true, false, null],
    ["remove", false, false, "You don't have permission to remove users. Only administrators can manage organization members."],
    ["remove", true, true, "You cannot remove yourself from the organization."],
    ["remove", true, false, null],
  ] as const)("%s by admin=%s on own card=%s → %j", (action, isAdmin, isSelf, alert) => {
    expect(refusal(action, { isAdmin, isSelf })).toBe(alert);
  });
});
