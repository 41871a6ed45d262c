import type { BucketInfo } from "../bridge/records";

// The storage provider's generic service endpoint, the one whose host names no region: the
// service places each new bucket in its region itself. A deployment value: set it per release.
export const storageEndpoint = "https://s3.wasabisys.com";

// The regions a new project may be stored in; the first is the default.
export const storageRegions = [
  { value: "us-east-1", label: "US East (N. Virginia)" },
  { value: "us-west-1", label: "US West (N. California)" },
  { value: "us-west-2", label: "US West (Oregon)" },
  { value: "eu-west-1", label: "Europe (Ireland)" },
  { value: "eu-central-1", label: "Europe (Frankfurt)" },
  { value: "ap-southeast-1", label: "Asia Pacific (Singapore)" },
  { value: "ap-northeast-1", label: "Asia Pacific (Tokyo)" },
] as const;

export const defaultRegion = storageRegions[0].value;

function utcDay(date: Date): string {
  return date.toISOString().slice(0, 10);
}

// Today and the same day three months on, as the UTC year-month-day the date fields take. A day
// the later month lacks (30 November) rolls over into the month after, as Date counts it.
export function defaultProjectDates(now: Date): { startDate: string; endDate: string } {
  const end = new Date(now.getTime());
  end.setUTCMonth(end.getUTCMonth() + 3);
  return { startDate: utcDay(now), endDate: utcDay(end) };
}

export interface BucketInfoLines {
  userName: string;
  organizations: string | null; // null when the user belongs to none
  regions: string[];
}

// What the "Bucket Information" card says after its labels. Each organization comes as an
// [id, name] pair.
export function bucketInfoLines(info: BucketInfo): BucketInfoLines {
  const names = (info.user.organizations ?? []).map((pair) => pair[1] ?? "");
  return {
    userName: info.user.name,
    organizations: names.length > 0 ? names.join(", ") : null,
    regions: (info.existing_projects_by_region ?? []).map(
      (entry) => `${entry.region}: ${(entry.projects ?? []).length} project(s)`,
    ),
  };
}
