import type { OrganizationUser } from "../bridge/records";

export type Role = "admin" | "member" | "billing";

// The roles a member can hold, in the order the choosers list them.
export const roles: readonly { value: Role; label: string; description: string }[] = [
  { value: "admin", label: "Admin", description: "Full access to organization settings and user management" },
  { value: "member", label: "Member", description: "Can access organization projects and collaborate" },
  { value: "billing", label: "Billing", description: "Can manage billing and payments" },
];

export const defaultInviteRole: Role = "member";

// The service names a member's user in either of two places, depending on the endpoint.
export function memberUserId(member: OrganizationUser): string | undefined {
  return member.user_id || member.user?.id || undefined;
}

// The signed-in user's role here: that of the member who is them, "member" when none is (or the
// profile has not come yet), so that nobody gets admin controls by default.
export function viewerRole(members: readonly OrganizationUser[], profileId: string | undefined): string {
  if (!profileId) return "member";
  return members.find((member) => memberUserId(member) === profileId)?.role ?? "member";
}

// Shown on a role badge: "admin" as "Admin".
export function capitalised(role: string): string {
  return role.charAt(0).toUpperCase() + role.slice(1);
}

// A plausible address, not a full check: the service decides whether the user exists.
const emailPattern = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isEmailAddress(text: string): boolean {
  return emailPattern.test(text);
}

// The service error's text form: "API error: <status code and reason> (<code>): <body>". When the
// body is an object whose first member is "error", its text is meant for people.
const serviceErrorText = /API error: \d+(?: [^(]*)? \(\d+\): \{\s*"error"\s*:\s*"([^"}]+)/;

// Turns a failed invitation into what the admin can act on; the first matching rule wins.
export function inviteErrorMessage(message: string): string {
  if (message.includes("User not found") || message.includes("404 Not Found")) {
    return "User not found. Please make sure the user has signed up for an account first.";
  }
  if (message.includes("already a member") || message.includes("already exists")) {
    return "This user is already a member of the organization.";
  }
  if (message.includes("403") || message.includes("unauthorized") || message.includes("permission")) {
    return "You don't have permission to invite users to this organization.";
  }
  if (message.includes("API error:")) {
    const serviceText = serviceErrorText.exec(message)?.[1];
    if (serviceText) return serviceText;
  }
  if (message.includes("failed to add user to organization:")) {
    return "Failed to invite user. Please try again or contact support.";
  }
  return message;
}

export type MemberAction = "changeRole" | "remove";

// Why the viewer may not act on a member, as the alert says it; null when they may. The controls
// are disabled in these cases already; this keeps the handlers safe on their own.
export function refusal(action: MemberAction, viewer: { isAdmin: boolean; isSelf: boolean }): string | null {
  if (!viewer.isAdmin) {
    return action === "changeRole"
      ? "You don't have permission to change user roles. Only administrators can manage user permissions."
      : "You don't have permission to remove users. Only administrators can manage organization members.";
  }
  if (viewer.isSelf) {
    return action === "changeRole"
      ? "You cannot change your own role. Ask another admin to modify your permissions."
      : "You cannot remove yourself from the organization.";
  }
  return null;
}
