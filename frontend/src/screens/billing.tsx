import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useSearchParams } from "react-router";
import { AccountTypeCard } from "../billing/account_type";
import { usePaymentFollow } from "../billing/payment_follow";
import { PaymentCancelledView, PaymentSuccessfulView, ProcessingPaymentView } from "../billing/payment_views";
import { EnterpriseCard, PlanCard } from "../billing/plan_cards";
import { usePaymentPlans, type AccountType } from "../billing/plans";
import { StorageQuotas } from "../billing/quota_cards";
import { salesMailto } from "../billing/sales";
import { App } from "../bridge/operations";
import { failureMessage } from "../bridge/runtime";
import { notify } from "../notifications/notify";
import { useOrganizations } from "../organizations/organizations";
import { organizationQuotaKey, personalQuotaKey } from "../quota/quota";
import { BackLink } from "../shared/back_link";

// Buying upload storage: the quotas so far, who the purchase is for, and the plans. A purchase
// is paid on the payment provider's page in the system's browser; meanwhile this screen follows
// the checkout session until the service confirms the payment.
export function BillingScreen() {
  const queryClient = useQueryClient();
  const [query] = useSearchParams();
  const plans = usePaymentPlans();
  const organizations = useOrganizations();
  const [accountType, setAccountType] = useState<AccountType>("user");
  const [organizationId, setOrganizationId] = useState("");
  const [buyingPlanId, setBuyingPlanId] = useState<string | null>(null);
  const [sessionId, setSessionId] = useState<string | null>(null);

  usePaymentFollow(sessionId, () => {
    notify({ kind: "success", title: "Payment successful! Your credits have been added." });
    void queryClient.invalidateQueries({ queryKey: personalQuotaKey });
    for (const organization of organizations.data ?? []) {
      void queryClient.invalidateQueries({ queryKey: organizationQuotaKey(organization.id) });
    }
    setSessionId(null);
  });

  const purchase = async (planId: string) => {
    setBuyingPlanId(planId);
    try {
      // The chosen organization goes along even for a personal purchase; the service decides.
      const session = await App.CreateCheckoutSession(planId, accountType, organizationId);
      await App.OpenInBrowser(session.checkout_url);
      setSessionId(session.session_id);
    } catch (error) {
      notify({ kind: "error", title: `Failed to create checkout session: ${failureMessage(error)}` });
    } finally {
      setBuyingPlanId(null);
    }
  };

  const contactSales = () => {
    App.OpenInBrowser(salesMailto).catch((error: unknown) => console.error("Failed to open a mail to sales:", error));
  };

  if (sessionId) return <ProcessingPaymentView />;
  if (query.get("success") === "true") return <PaymentSuccessfulView />;
  if (query.get("canceled") === "true") return <PaymentCancelledView />;

  if (plans.isPending) {
    return (
      <div className="mx-auto max-w-6xl space-y-4 p-6">
        <h1 className="text-3xl font-bold">Billing & Storage</h1>
        <p role="status" className="text-slate-400">
          Loading payment plans...
        </p>
      </div>
    );
  }

  const waitingForOrganization = accountType === "organization" && organizationId === "";
  return (
    <div className="mx-auto max-w-6xl space-y-6 p-6">
      <header className="space-y-2">
        <BackLink />
        <h1 className="text-3xl font-bold">Billing & Storage</h1>
        <p className="text-slate-400">Purchase upload storage credits for your projects</p>
      </header>
      <StorageQuotas />
      <AccountTypeCard
        accountType={accountType}
        onAccountType={setAccountType}
        organizationId={organizationId}
        onOrganization={setOrganizationId}
        organizations={organizations.data ?? []}
      />
      <div className="grid gap-6 pt-3 md:grid-cols-2 lg:grid-cols-3">
        {plans.data?.map((plan) => (
          <PlanCard
            key={plan.id}
            plan={plan}
            accountType={accountType}
            isBuying={buyingPlanId === plan.id}
            disabled={buyingPlanId !== null || waitingForOrganization}
            onPurchase={() => void purchase(plan.id)}
          />
        ))}
        <EnterpriseCard onContact={contactSales} />
      </div>
    </div>
  );
}
