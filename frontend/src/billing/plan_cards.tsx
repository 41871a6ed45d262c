import { useId, type ReactNode } from "react";
import type { PaymentPlan } from "../bridge/records";
import { compactPrimary, compactSecondary } from "../shared/buttons";
import { planPriceText, planSizeText } from "./formats";
import type { AccountType } from "./plans";

const cardBase = "relative flex flex-col gap-4 rounded-2xl border bg-slate-800/60 p-6";
// The card's one button, at its foot.
const button = "mt-auto w-full";

function Points({ items }: { items: readonly string[] }) {
  return (
    <ul className="space-y-1 text-sm text-slate-300">
      {items.map((item) => (
        <li key={item} className="flex gap-2">
          <svg
            aria-hidden="true"
            viewBox="0 0 24 24"
            fill="none"
            stroke="currentColor"
            strokeWidth={2}
            className="mt-0.5 h-4 w-4 shrink-0 text-green-400"
          >
            <path d="m5 12 5 5 9-10" />
          </svg>
          <span>{item}</span>
        </li>
      ))}
    </ul>
  );
}

// A card is an article named by its title, so that it can be found by it.
function Card({ title, description, highlighted = false, badge, children }: {
  title: string;
  description: string;
  highlighted?: boolean;
  badge?: string;
  children: ReactNode;
}) {
  const id = useId();
  return (
    <article aria-labelledby={id} className={`${cardBase} ${highlighted ? "border-brand" : "border-slate-700"}`}>
      {badge && (
        <span className="absolute -top-3 left-1/2 -translate-x-1/2 rounded-full bg-brand px-3 py-0.5 text-xs font-semibold text-slate-900">
          {badge}
        </span>
      )}
      <div>
        <h3 id={id} className="text-xl font-semibold">
          {title}
        </h3>
        <p className="text-sm text-slate-400">{description}</p>
      </div>
      {children}
    </article>
  );
}

function Price({ amount, unit }: { amount: string; unit: string }) {
  return (
    <p>
      <span className="text-3xl font-bold">{amount}</span>
      <span className="text-slate-400">{unit}</span>
    </p>
  );
}

export function PlanCard({
  plan,
  accountType,
  isBuying,
  disabled,
  onPurchase,
}: {
  plan: PaymentPlan;
  accountType: AccountType;
  isBuying: boolean;
  disabled: boolean;
  onPurchase: () => void;
}) {
  const size = planSizeText(plan.bytes);
  const points = [`${size} cloud storage`, "S3-compatible storage", "Project organization"];
  if (accountType === "organization") points.push("Team collaboration");
  return (
    <Card title={plan.name} description={plan.description} highlighted={plan.popular} badge={plan.popular ? "Most Popular" : undefined}>
      <div>
        <Price amount={planPriceText(plan.price_eur)} unit=" one-time" />
        <p className="text-sm text-slate-300">
          <span className="font-medium">{size}</span>
          <span> upload storage</span>
        </p>
      </div>
      <Points items={points} />
      <button
        type="button"
        disabled={disabled}
        onClick={onPurchase}
        className={`${button} ${plan.popular ? compactPrimary : compactSecondary}`}
      >
        {isBuying ? "Creating Checkout..." : "Purchase"}
      </button>
    </Card>
  );
}

export function EnterpriseCard({ onContact }: { onContact: () => void }) {
  return (
    <Card title="Enterprise" description="Need more than 10TB or custom solutions?">
      <div>
        <Price amount="Custom" unit=" pricing" />
        <p className="text-sm text-slate-300">Unlimited storage options</p>
      </div>
      <Points items={["Unlimited storage options", "Dedicated support", "Custom integrations", "Volume discounts"]} />
      <button type="button" onClick={onContact} className={`${button} ${compactSecondary}`}>
        Contact Sales
      </button>
    </Card>
  );
}
