// How a plan states its size and price on its card.

const tebibyte = 2 ** 40;
const gibibyte = 2 ** 30;

// Whole terabytes from one terabyte up, whole gigabytes below ("5 TB", "500 GB").
export function planSizeText(bytes: number): string {
  const terabytes = bytes / tebibyte;
  if (terabytes >= 1) return `${terabytes.toFixed(0)} TB`;
  return `${(bytes / gibibyte).toFixed(0)} GB`;
}

// The service gives prices in cents; the card shows whole euros ("€49").
export function planPriceText(priceCents: number): string {
  return `€${(priceCents / 100).toFixed(0)}`;
}
