import { nothingPurchased, percentText } from "../quota/figures";
import { usePersonalQuota } from "../quota/quota";
import { toneText } from "../shared/tones";
import { UsageBar } from "../shared/usage_bar";
import { CheckMark, WarningMark } from "./marks";
import { availableTone, personalMark, usageTone } from "./rules";

// The personal quota refreshes while the dashboard is shown, as uploads elsewhere use it up.
const refreshMs = 45_000;

// The user's own storage: what is used of what was bought, and what is left for uploads.
export function PersonalStorageCard() {
  const personal = usePersonalQuota(refreshMs);
  if (personal.isLoading) {
    return (
      <div
        role="status"
        aria-label="Loading personal storage"
        className="h-6 w-6 animate-spin rounded-full border-2 border-slate-600 border-t-brand"
      />
    );
  }
  // A refresh that fails hides the card too: its figures would no longer be current.
  const quota = personal.isError ? undefined : personal.data?.quota;
  if (!quota) return null;

  return (
    <section
      aria-labelledby="personal-storage-title"
      className="w-full max-w-sm space-y-3 rounded-2xl border border-slate-700 bg-slate-800/60 p-5"
    >
      <div className="flex items-center justify-between gap-3">
        <h2 id="personal-storage-title" className="font-semibold">
          Personal Storage
        </h2>
        {personalMark(quota) === "warning" ? <WarningMark /> : <CheckMark />}
      </div>
      {nothingPurchased(quota) ? (
        <div className="space-y-1 text-sm">
          <p className="font-medium">No storage purchased</p>
          <p className="text-slate-400">Buy storage to start uploading</p>
        </div>
      ) : (
        <div className="space-y-2 text-sm">
          <UsageBar label="Personal storage used" percentage={quota.percentage_used} tone={usageTone(quota)} />
          <div className="flex justify-between gap-3 text-slate-300">
            <span>{`${quota.used} of ${quota.purchased}`}</span>
            <span>{percentText(quota.percentage_used)}</span>
          </div>
          <p>
            <span className="text-slate-400">Available:</span>{" "}
            <span className={`font-medium ${toneText[availableTone(quota)]}`}>{quota.remaining}</span>
          </p>
        </div>
      )}
    </section>
  );
}
