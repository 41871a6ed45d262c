import type { ReactNode } from "react";
import { Link } from "react-router";
import { compactPrimary } from "../shared/buttons";

// The single-message views of the billing screen: a heading, what happened, what to do next.
function MessageView({ title, children, tone }: { title: string; children: ReactNode; tone: "brand" | "green" | "amber" }) {
  const border = { brand: "border-brand", green: "border-green-600", amber: "border-amber-600" }[tone];
  return (
    <div className="mx-auto max-w-xl p-6">
      <section
        aria-labelledby="billing-message-title"
        className={`space-y-4 rounded-2xl border ${border} bg-slate-800/60 p-8 text-center`}
      >
        <h1 id="billing-message-title" className="text-2xl font-bold">
          {title}
        </h1>
        {children}
      </section>
    </div>
  );
}

export function ProcessingPaymentView() {
  return (
    <MessageView title="Processing Payment" tone="brand">
      <div role="status" aria-label="Waiting for payment" className="mx-auto h-8 w-8 animate-spin rounded-full border-2 border-slate-600 border-t-brand" />
      <p>Your payment is being processed. Please keep this window open.</p>
      <p className="text-sm text-slate-400">
        We are waiting for confirmation from the payment provider. This page will update automatically.
      </p>
      <Link to="/dashboard" className={`inline-block ${compactPrimary}`}>
        Go to Dashboard
      </Link>
    </MessageView>
  );
}

export function PaymentSuccessfulView() {
  return (
    <MessageView title="Payment Successful!" tone="green">
      <p>Your storage credits have been added to your account.</p>
      <p className="text-sm text-slate-400">You can now upload files to your projects using the new storage quota.</p>
      <Link to="/dashboard" className={`inline-block ${compactPrimary}`}>
        Go to Dashboard
      </Link>
    </MessageView>
  );
}

export function PaymentCancelledView() {
  return (
    <MessageView title="Payment Cancelled" tone="amber">
      <p>Your payment was cancelled. No charges were made.</p>
      <p className="text-sm text-slate-400">You can return to the plans below to complete your purchase when you're ready.</p>
      <Link to="/dashboard/billing" className={`inline-block ${compactPrimary}`}>
        View Plans Again
      </Link>
    </MessageView>
  );
}
