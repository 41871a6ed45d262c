import type { QuotaInfo } from "../bridge/records";

// How the dashboard and the billing screen read and write a quota's figures alike.

// The backend writes an empty quota in either of these two ways.
export function nothingPurchased(quota: QuotaInfo): boolean {
  return quota.purchased === "0 B" || quota.purchased === "0.0 B";
}

export function percentText(percentage: number): string {
  return `${percentage.toFixed(1)}%`;
}
