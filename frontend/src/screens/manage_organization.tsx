import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useSearchParams } from "react-router";
import { App } from "../bridge/operations";
import type { OrganizationUser } from "../bridge/records";
import { InviteForm, useInvitation } from "../organizations/invite_form";
import { MemberCard } from "../organizations/member_card";
import { memberUserId, refusal, viewerRole, type MemberAction } from "../organizations/members";
import {
  organizationMembersKey,
  useOrganization,
  useOrganizationMembers,
  useUserProfile,
} from "../organizations/organization_queries";
import { BackLink } from "../shared/back_link";
import { primaryButton } from "../shared/buttons";
import { cardPanel } from "../shared/form_parts";

// The members of one organization (?id=...): everyone may look, admins invite, change roles and
// remove.
export function ManageOrganizationScreen() {
  const [query] = useSearchParams();
  const organizationId = query.get("id") ?? "";
  if (organizationId === "") {
    return <NotFoundNotice detail="No organization ID provided." />;
  }
  // Keyed, so that another organization's ID starts over with an empty form.
  return <OrganizationMembers key={organizationId} organizationId={organizationId} />;
}

function NotFoundNotice({ detail }: { detail?: string }) {
  return (
    <div className="mx-auto max-w-3xl space-y-4 p-6">
      <BackLink />
      <h1 className="text-2xl font-bold">Organization not found</h1>
      {detail && <p className="text-slate-400">{detail}</p>}
    </div>
  );
}

function OrganizationMembers({ organizationId }: { organizationId: string }) {
  const queryClient = useQueryClient();
  const organization = useOrganization(organizationId);
  const members = useOrganizationMembers(organizationId);
  const profile = useUserProfile();
  const [inviting, setInviting] = useState(false);
  const [roleChangeRunning, setRoleChangeRunning] = useState(false);
  const [removalRunning, setRemovalRunning] = useState(false);

  const refetchMembers = () => void queryClient.invalidateQueries({ queryKey: organizationMembersKey(organizationId) });
  const invitation = useInvitation(organizationId, () => {
    refetchMembers();
    setInviting(false);
  });

  if (organization.isPending || members.isPending) {
    return <div className="flex min-h-full items-center justify-center text-slate-300">Loading organization...</div>;
  }
  if (!organization.data) return <NotFoundNotice />;

  const list = members.data ?? [];
  const profileId = profile.data?.id || undefined;
  const role = viewerRole(list, profileId);
  const isAdmin = role === "admin";
  const isSelf = (member: OrganizationUser) => profileId !== undefined && memberUserId(member) === profileId;

  // The controls are disabled where the viewer may not act; the handlers check again.
  const refused = (action: MemberAction, member: OrganizationUser) => {
    const alert = refusal(action, { isAdmin, isSelf: isSelf(member) });
    if (alert !== null) window.alert(alert);
    return alert !== null;
  };

  const changeRole = async (member: OrganizationUser, newRole: string) => {
    if (refused("changeRole", member)) return;
    setRoleChangeRunning(true);
    try {
      await App.UpdateOrganizationUserRole(organizationId, memberUserId(member) ?? "", newRole);
      refetchMembers();
    } catch {
      // The bridge has logged it; the list stays as it was fetched.
    } finally {
      setRoleChangeRunning(false);
    }
  };

  const remove = async (member: OrganizationUser) => {
    if (refused("remove", member)) return;
    if (!window.confirm("Are you sure you want to remove this user from the organization?")) return;
    setRemovalRunning(true);
    try {
      await App.RemoveUserFromOrganization(organizationId, memberUserId(member) ?? "");
      refetchMembers();
    } catch {
      // The bridge has logged it; the list stays as it was fetched.
    } finally {
      setRemovalRunning(false);
    }
  };

  return (
    <div className="mx-auto max-w-4xl space-y-6 p-6">
      <header className="space-y-2">
        <BackLink />
        <h1 className="text-3xl font-bold">{organization.data.name}</h1>
        {organization.data.description && <p className="text-slate-400">{organization.data.description}</p>}
      </header>

      {!isAdmin && (
        <div role="note" className="rounded-lg border border-amber-700 bg-amber-950/40 p-4 text-sm text-amber-200">
          <p className="font-semibold">You have limited permissions in this organization</p>
          <p>
            As a {role}, you can view members but cannot invite new users or modify roles. Contact an administrator if
            you need these permissions.
          </p>
        </div>
      )}

      <section aria-labelledby="members-title" className={cardPanel}>
        <header className="flex flex-wrap items-start justify-between gap-4">
          <div className="space-y-1">
            <h2 id="members-title" className="text-xl font-semibold">
              Organization Members
            </h2>
            <p className="text-sm text-slate-400">
              {isAdmin
                ? "Manage who has access to this organization and their roles"
                : "View organization members and their roles"}
            </p>
          </div>
          {isAdmin && (
            <button
              type="button"
              aria-expanded={inviting}
              onClick={() => setInviting((shown) => !shown)}
              className={primaryButton}
            >
              Invite User
            </button>
          )}
        </header>

        {isAdmin && inviting && <InviteForm invitation={invitation} onCancel={() => setInviting(false)} />}

        {list.length === 0 ? (
          <div className="space-y-2 py-8 text-center text-slate-400">
            {isAdmin ? (
              <>
                <p className="text-lg font-semibold text-slate-200">No users yet</p>
                <p>Invite team members to start collaborating</p>
                <button type="button" onClick={() => setInviting(true)} className={primaryButton}>
                  Invite First User
                </button>
              </>
            ) : (
              <p>No members in this organization yet</p>
            )}
          </div>
        ) : (
          <ul aria-labelledby="members-title" className="space-y-3">
            {list.map((member, index) => (
              <MemberCard
                key={memberUserId(member) ?? `member-${index}`}
                member={member}
                isSelf={isSelf(member)}
                viewerIsAdmin={isAdmin}
                roleChangeRunning={roleChangeRunning}
                removalRunning={removalRunning}
                onChangeRole={(newRole) => void changeRole(member, newRole)}
                onRemove={() => void remove(member)}
              />
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
