import { useEffect, useRef } from "react";
import { App } from "../bridge/operations";
import { notify } from "../notifications/notify";

export const paymentPollMs = 2000;

// Asks the service every two seconds how a checkout session stands, until it has succeeded or
// the screen stops following it (another session, none, or the screen left). A poll that is
// still waiting for its answer makes the next tick skip, so that answers cannot overtake each
// other and a success is reported once.
export function usePaymentFollow(sessionId: string | null, onSucceeded: () => void) {
  const succeeded = useRef(onSucceeded);
  useEffect(() => {
    succeeded.current = onSucceeded;
  });

  useEffect(() => {
    if (!sessionId) return;
    let following = true;
    let asking = false;
    const poll = async () => {
      if (asking) return;
      asking = true;
      try {
        const answer = await App.GetPaymentStatus(sessionId);
        if (following && answer.status === "succeeded") {
          following = false;
          clearInterval(timer);
          succeeded.current();
        }
      } catch (error) {
        if (!following) return;
        // The payment may well have gone through; the next poll asks again.
        console.error("Failed to check payment status:", error);
        notify({ kind: "error", title: "There was an error checking your payment status. Please check back in a moment." });
      } finally {
        asking = false;
      }
    };
    const timer = setInterval(() => void poll(), paymentPollMs);
    return () => {
      following = false;
      clearInterval(timer);
    };
  }, [sessionId]);
}
