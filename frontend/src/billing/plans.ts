import { useQuery } from "@tanstack/react-query";
import { App } from "../bridge/operations";
import { useBridgeReadiness } from "../bridge/readiness";

export const paymentPlansKey = ["paymentPlans"] as const;

export function usePaymentPlans() {
  const { isReady } = useBridgeReadiness();
  return useQuery({ queryKey: paymentPlansKey, queryFn: () => App.GetPaymentPlans(), enabled: isReady });
}

// The two kinds of buyer, as the service names them.
export type AccountType = "user" | "organization";
