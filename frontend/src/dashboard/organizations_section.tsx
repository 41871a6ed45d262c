import { useId } from "react";
import { Link } from "react-router";
import { useOrganizations, type ListedOrganization } from "../organizations/organizations";
import { compactPrimary } from "../shared/buttons";
import { cardPanel } from "../shared/form_parts";
import { OrganizationStorage } from "./organization_storage";

// A card is named by the organization alone; the rest of it describes it.
function OrganizationCard({ organization }: { organization: ListedOrganization }) {
  const id = useId();
  return (
    <li>
      <Link
        to={`/dashboard/organizations/manage?id=${encodeURIComponent(organization.id)}`}
        aria-labelledby={`${id}-name`}
        aria-describedby={`${id}-description`}
        className="flex h-full flex-col gap-2 rounded-xl border border-slate-700 bg-slate-900/60 p-4 transition hover:border-brand"
      >
        <span id={`${id}-name`} className="font-semibold">
          {organization.name}
        </span>
        <span id={`${id}-description`} className="text-sm text-slate-400">
          {organization.description || "Organization for team collaboration"}
        </span>
        <span className="text-sm text-brand">Manage members</span>
        <OrganizationStorage organizationId={organization.id} organizationName={organization.name} />
      </Link>
    </li>
  );
}

function OrganizationsBody() {
  const organizations = useOrganizations();
  // A failed fetch shows no cards, and no empty state either: the user may well have some.
  const list = organizations.data;
  if (!list || organizations.isError) return null;
  if (list.length === 0) {
    return (
      <div className="flex flex-col items-center gap-3 py-6 text-center">
        <p className="font-medium">No organizations yet</p>
        <p className="text-sm text-slate-400">Create an organization to collaborate with your team</p>
        <Link to="/dashboard/organizations/create" className={compactPrimary}>
          Create Organization
        </Link>
      </div>
    );
  }
  return (
    <ul aria-label="Organizations" className="grid gap-4 sm:grid-cols-2 lg:grid-cols-3">
      {list.map((organization) => (
        <OrganizationCard key={organization.id} organization={organization} />
      ))}
    </ul>
  );
}

export function OrganizationsSection() {
  return (
    <section aria-labelledby="organizations-title" className={cardPanel}>
      <div className="flex flex-wrap items-center justify-between gap-3">
        <h2 id="organizations-title" className="text-xl font-semibold">
          Your Organizations
        </h2>
        <Link to="/dashboard/organizations/create" className={compactPrimary}>
          New Organization
        </Link>
      </div>
      <OrganizationsBody />
    </section>
  );
}
