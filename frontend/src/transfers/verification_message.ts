import { useEffect, useState } from "react";

export const verificationMessages = [
  "Verifying upload integrity...",
  "Checking file checksum...",
  "Finalizing upload...",
  "Processing metadata...",
  "Completing transfer...",
];

// While an upload is being verified, its row shows these texts in turn, one every 2 seconds.
export function useVerificationMessage(verifying: boolean): string {
  const [index, setIndex] = useState(0);
  useEffect(() => {
    if (!verifying) return;
    const timer = setInterval(() => setIndex((i) => (i + 1) % verificationMessages.length), 2000);
    return () => clearInterval(timer);
  }, [verifying]);
  return verificationMessages[index];
}
