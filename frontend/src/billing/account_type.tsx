import type { ListedOrganization } from "../organizations/organizations";
import { cardPanel, fieldControl, fieldLabel } from "../shared/form_parts";
import type { AccountType } from "./plans";

// Who a purchase is for: the user, or one of the user's organizations. The chosen organization
// is kept while the account type changes, so switching back and forth does not lose it.
export function AccountTypeCard({
  accountType,
  onAccountType,
  organizationId,
  onOrganization,
  organizations,
}: {
  accountType: AccountType;
  onAccountType: (accountType: AccountType) => void;
  organizationId: string;
  onOrganization: (organizationId: string) => void;
  organizations: readonly ListedOrganization[];
}) {
  return (
    <div className={cardPanel}>
      <div>
        <h2 id="account-type-title" className="text-xl font-semibold">
          Account Type
        </h2>
        <p className="text-sm text-slate-400">Choose whether to purchase credits for your personal account or an organization</p>
      </div>
      <select
        aria-labelledby="account-type-title"
        value={accountType}
        onChange={(event) => onAccountType(event.target.value as AccountType)}
        className={fieldControl}
      >
        <option value="" disabled hidden>
          Select account type
        </option>
        <option value="user">Personal Account</option>
        <option value="organization">Organization</option>
      </select>
      {accountType === "organization" && (
        <div>
          <label htmlFor="billing-organization" className={fieldLabel}>
            Organization
          </label>
          <select
            id="billing-organization"
            value={organizationId}
            onChange={(event) => onOrganization(event.target.value)}
            className={fieldControl}
          >
            <option value="" disabled>
              Select organization
            </option>
            {organizations.map((organization) => (
              <option key={organization.id} value={organization.id}>
                {organization.name || "Unknown Organization"}
              </option>
            ))}
          </select>
        </div>
      )}
    </div>
  );
}
