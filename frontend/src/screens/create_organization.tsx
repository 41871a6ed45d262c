import { useState } from "react";
import { ProjectAPI } from "../bridge/operations";
import { organizationsKey } from "../organizations/organizations";
import { CreationFooter, CreationScreen, useCreation } from "../projects/creation";
import { Card, fieldControl, fieldHint, fieldLabel } from "../shared/form_parts";

const benefits = [
  ["Team Collaboration:", " Share projects with team members"],
  ["Shared Storage:", " One bucket per organization per region"],
  ["Role Management:", " Assign different roles to team members"],
  ["Centralized Billing:", " Manage costs at the organization level"],
] as const;

export function CreateOrganizationScreen() {
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const creation = useCreation(name, () => ProjectAPI.CreateOrganization(name, description), organizationsKey);

  return (
    <CreationScreen
      title="Create New Organization"
      back="Back to Dashboard"
      lead="Set up an organization to collaborate with your team on projects"
    >
      <Card id="organization-benefits" title="Organization Benefits">
        <ul className="space-y-2 text-sm text-slate-300">
          {benefits.map(([title, text]) => (
            <li key={title} className="flex gap-2">
              <span aria-hidden="true" className="text-brand">
                •
              </span>
              <span>
                <strong>{title}</strong>
                {text}
              </span>
            </li>
          ))}
        </ul>
      </Card>

      <Card
        id="organization-details"
        title="Organization Details"
        description="Enter the basic information for your new organization"
      >
        <form onSubmit={creation.submit} className="space-y-5">
          <div>
            <label htmlFor="organization-name" className={fieldLabel}>
              Organization Name
            </label>
            <input
              id="organization-name"
              required
              value={name}
              placeholder="Enter your organization name"
              aria-describedby="organization-name-hint"
              onChange={(event) => setName(event.target.value)}
              className={fieldControl}
            />
            <p id="organization-name-hint" className={fieldHint}>
              This name will be used for bucket naming and team identification
            </p>
          </div>

          <div>
            <label htmlFor="organization-description" className={fieldLabel}>
              Description (Optional)
            </label>
            <textarea
              id="organization-description"
              rows={4}
              value={description}
              placeholder="Describe your organization's purpose and goals..."
              aria-describedby="organization-description-hint"
              onChange={(event) => setDescription(event.target.value)}
              className={fieldControl}
            />
            <p id="organization-description-hint" className={fieldHint}>
              Help team members understand what this organization is about
            </p>
          </div>

          <div className="rounded-lg border border-sky-800 bg-sky-950/40 p-3 text-sm text-sky-200">
            <p className="font-semibold">Admin Role</p>
            <p>You will automatically become the admin of this organization and can invite team members later.</p>
          </div>

          <CreationFooter creation={creation} what="organization" action="Create Organization" />
        </form>
      </Card>
    </CreationScreen>
  );
}
