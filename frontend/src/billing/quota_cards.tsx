import { useId } from "react";
import type { QuotaInfo } from "../bridge/records";
import { useOrganizations, type ListedOrganization } from "../organizations/organizations";
import { nothingPurchased, percentText } from "../quota/figures";
import { useOrganizationQuota, usePersonalQuota } from "../quota/quota";
import { cardPanel } from "../shared/form_parts";
import { toneText } from "../shared/tones";
import { UsageBar } from "../shared/usage_bar";
import { filledQuota, quotaTone } from "./quota_rules";

// Quotas change as uploads elsewhere use them up, so the cards refresh while shown.
const refreshMs = 60_000;

interface QuotaAnswer {
  isPending: boolean;
  isError: boolean;
  data?: { quota?: Partial<QuotaInfo> };
}

const card = "space-y-3 rounded-xl border border-slate-700 bg-slate-900/60 p-4";
const description = "text-sm text-slate-400";

function QuotaFigures({ title, quota }: { title: string; quota: QuotaInfo }) {
  if (nothingPurchased(quota)) {
    return (
      <>
        <p className={description}>No storage quota purchased yet</p>
        <div className="space-y-1 rounded-lg border border-slate-700 bg-slate-800/60 p-3 text-center text-sm">
          <p className="font-medium">No Storage Quota</p>
          <p className="text-slate-400">Purchase storage credits to start uploading files</p>
        </div>
        <p className={`text-sm font-medium ${toneText.red}`}>Cannot Upload</p>
      </>
    );
  }
  const tone = quotaTone(quota);
  return (
    <>
      <p className={description}>Storage quota and usage information</p>
      <div className="space-y-2 text-sm">
        <div className="flex justify-between gap-3">
          <span className="text-slate-300">Storage Used</span>
          <span>{`${quota.used} of ${quota.purchased}`}</span>
        </div>
        <UsageBar label={`${title} storage used`} percentage={quota.percentage_used} tone={tone} />
        <div className="flex justify-between gap-3 text-xs text-slate-400">
          <span>{`${percentText(quota.percentage_used)} used`}</span>
          <span>{`${quota.remaining} remaining`}</span>
        </div>
      </div>
      <div className="flex justify-between gap-3 text-sm">
        <span className="text-slate-300">Upload Status</span>
        <span className={`font-medium ${toneText[tone]}`}>{quota.can_upload ? "Can Upload" : "Quota Full"}</span>
      </div>
      <dl className="grid grid-cols-2 gap-3 border-t border-slate-700 pt-3 text-sm">
        <div>
          <dt className="text-slate-400">Used</dt>
          <dd className="font-medium">{quota.used}</dd>
        </div>
        <div>
          <dt className="text-slate-400">Available</dt>
          <dd className="font-medium">{quota.remaining}</dd>
        </div>
      </dl>
    </>
  );
}

// One account's quota, named by its title so that it can be found by it.
function QuotaCard({ title, answer }: { title: string; answer: QuotaAnswer }) {
  const id = useId();
  let body;
  if (answer.isError) body = <p className="text-sm text-red-400">Unable to load quota</p>;
  else if (answer.isPending) body = <p className="text-sm text-slate-400">Loading quota...</p>;
  else body = <QuotaFigures title={title} quota={filledQuota(answer.data?.quota)} />;
  return (
    <section aria-labelledby={id} className={card}>
      <h4 id={id} className="font-semibold">
        {title}
      </h4>
      {body}
    </section>
  );
}

function PersonalQuotaCard() {
  return <QuotaCard title="Personal Account" answer={usePersonalQuota(refreshMs)} />;
}

function OrganizationQuotaCard({ organization }: { organization: ListedOrganization }) {
  return (
    <QuotaCard title={organization.name || "Unknown Organization"} answer={useOrganizationQuota(organization.id, refreshMs)} />
  );
}

function OrganizationQuotas() {
  const organizations = useOrganizations();
  // Until the list has come, or when it could not be fetched, there is nothing true to say.
  const list = organizations.data;
  if (!list || organizations.isError) return null;
  if (list.length === 0) {
    return (
      <div className="space-y-1 py-4 text-center text-sm">
        <p className="font-medium">You're not a member of any organizations</p>
        <p className="text-slate-400">Create or join an organization to see organization quotas</p>
      </div>
    );
  }
  return (
    <section aria-labelledby="organization-quotas-title" className="space-y-3">
      <div>
        <h3 id="organization-quotas-title" className="font-semibold">
          Organization Accounts
        </h3>
        <p className={description}>Storage quotas for organizations you're a member of</p>
      </div>
      <div className="grid gap-4 md:grid-cols-2">
        {list.map((organization) => (
          <OrganizationQuotaCard key={organization.id} organization={organization} />
        ))}
      </div>
    </section>
  );
}

export function StorageQuotas() {
  return (
    <section aria-labelledby="storage-quotas-title" className={cardPanel}>
      <div>
        <h2 id="storage-quotas-title" className="text-xl font-semibold">
          Storage Quotas
        </h2>
        <p className={description}>Monitor your storage usage across personal and organization accounts</p>
      </div>
      <div className="grid gap-4 md:grid-cols-2">
        <PersonalQuotaCard />
      </div>
      <OrganizationQuotas />
    </section>
  );
}
