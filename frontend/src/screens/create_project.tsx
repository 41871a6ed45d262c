import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { ProjectAPI } from "../bridge/operations";
import { useBridgeReadiness } from "../bridge/readiness";
import { useOrganizations } from "../organizations/organizations";
import { CreationFooter, CreationScreen, useCreation } from "../projects/creation";
import { bucketInfoLines, defaultProjectDates, defaultRegion, storageEndpoint, storageRegions } from "../projects/new_project";
import { Card, fieldControl, fieldHint, fieldLabel } from "../shared/form_parts";

// The organization chooser's value for "no organization"; organizations go by their IDs.
const personalProject = "personal";

export function CreateProjectScreen() {
  const organizations = useOrganizations();
  const [dates] = useState(() => defaultProjectDates(new Date()));
  const [name, setName] = useState("");
  const [organizationChoice, setOrganizationChoice] = useState("");
  const [region, setRegion] = useState<string>(defaultRegion);
  const [startDate, setStartDate] = useState(dates.startDate);
  const [endDate, setEndDate] = useState(dates.endDate);
  const [notes, setNotes] = useState("");

  const choosable = (organizations.data ?? []).filter((organization) => organization.id.trim() !== "");
  const chosenOrganization = choosable.find((organization) => organization.id === organizationChoice);

  const creation = useCreation(
    name,
    () =>
      ProjectAPI.CreateProjectWithDetails(
        name,
        startDate,
        endDate,
        notes,
        region,
        storageEndpoint,
        chosenOrganization?.id ?? "",
      ),
    ["projects"],
  );

  return (
    <CreationScreen
      title="Create New Project"
      back="Back to Projects"
      lead="Set up a new project to organize and manage your data"
    >
      <BucketInformation />

      <Card id="project-details" title="Project Details" description="Enter the basic information for your new project">
        <form onSubmit={creation.submit} className="space-y-5">
          <div>
            <label htmlFor="project-name" className={fieldLabel}>
              Project Name
            </label>
            <input
              id="project-name"
              required
              value={name}
              placeholder="Enter your project name"
              onChange={(event) => setName(event.target.value)}
              className={fieldControl}
            />
          </div>

          <div>
            <label htmlFor="project-organization" className={fieldLabel}>
              Organization (Optional)
            </label>
            <select
              id="project-organization"
              value={organizationChoice}
              onChange={(event) => setOrganizationChoice(event.target.value)}
              className={fieldControl}
            >
              <option value="" disabled>
                Select an organization or leave empty for personal project
              </option>
              <option value={personalProject}>Personal Project</option>
              {choosable.map((organization) => (
                <option key={organization.id} value={organization.id}>
                  {organization.name}
                </option>
              ))}
            </select>
            {chosenOrganization && <p className={fieldHint}>Project will be created under: {chosenOrganization.name}</p>}
          </div>

          <div>
            <label htmlFor="project-region" className={fieldLabel}>
              Storage Region
            </label>
            <select
              id="project-region"
              value={region}
              onChange={(event) => setRegion(event.target.value)}
              aria-describedby="project-region-hint"
              className={fieldControl}
            >
              {storageRegions.map((choice) => (
                <option key={choice.value} value={choice.value}>
                  {choice.label}
                </option>
              ))}
            </select>
            <p id="project-region-hint" className={fieldHint}>
              Choose the region closest to your location for better performance
            </p>
          </div>

          <div className="grid gap-5 sm:grid-cols-2">
            <div>
              <label htmlFor="project-start-date" className={fieldLabel}>
                Start Date (Optional)
              </label>
              <input
                id="project-start-date"
                type="date"
                value={startDate}
                onChange={(event) => setStartDate(event.target.value)}
                className={`${fieldControl} [color-scheme:dark]`}
              />
            </div>
            <div>
              <label htmlFor="project-end-date" className={fieldLabel}>
                End Date (Optional)
              </label>
              <input
                id="project-end-date"
                type="date"
                value={endDate}
                onChange={(event) => setEndDate(event.target.value)}
                className={`${fieldControl} [color-scheme:dark]`}
              />
            </div>
          </div>

          <div>
            <label htmlFor="project-notes" className={fieldLabel}>
              Notes (Optional)
            </label>
            <textarea
              id="project-notes"
              rows={4}
              value={notes}
              placeholder="Add any additional notes about this project..."
              onChange={(event) => setNotes(event.target.value)}
              className={fieldControl}
            />
          </div>

          <CreationFooter creation={creation} what="project" action="Create Project" />
        </form>
      </Card>
    </CreationScreen>
  );
}

// What the service already keeps for the user, shown once it has answered.
function BucketInformation() {
  const { isReady } = useBridgeReadiness();
  const info = useQuery({ queryKey: ["bucketInfo"], queryFn: () => ProjectAPI.GetBucketInfo(), enabled: isReady });
  if (!info.data) return null;
  const lines = bucketInfoLines(info.data);
  return (
    <Card id="bucket-information" title="Bucket Information">
      <div className="space-y-2 text-sm text-slate-300">
        <p>
          <strong>User:</strong> {lines.userName}
        </p>
        {lines.organizations !== null && (
          <p>
            <strong>Organizations:</strong> {lines.organizations}
          </p>
        )}
        <div>
          <strong>Existing projects by region:</strong>
          <ul className="mt-1 list-inside list-disc text-slate-400">
            {lines.regions.map((line, index) => (
              <li key={index}>{line}</li>
            ))}
          </ul>
        </div>
      </div>
    </Card>
  );
}
