import type { ReactNode } from "react";
import { BackLink } from "./back_link";

// Form and card pieces the screens share, so that their forms and cards look alike.

export const fieldLabel = "mb-1 block text-sm font-medium text-slate-300";
export const fieldHint = "mt-1 text-xs text-slate-400";
export const fieldControl =
  "w-full rounded-lg border border-slate-600 bg-slate-900 px-3 py-2 placeholder:text-slate-500 disabled:opacity-60";
// A screen's titled section.
export const cardPanel = "space-y-4 rounded-2xl border border-slate-700 bg-slate-800/60 p-6";

// The strip across the top of a screen: the way back and the screen's name.
export function TopBar({ title }: { title: string }) {
  return (
    <nav aria-label={title} className="flex items-center gap-4 border-b border-slate-700 bg-slate-900/60 px-6 py-3">
      <BackLink />
      <span aria-hidden="true" className="text-slate-600">
        |
      </span>
      <span className="font-semibold">{title}</span>
    </nav>
  );
}

// A titled card; named by its title so that it can be found as a region.
export function Card({
  id,
  title,
  description,
  children,
}: {
  id: string;
  title: string;
  description?: string;
  children: ReactNode;
}) {
  return (
    <section aria-labelledby={id} className={cardPanel}>
      <header className="space-y-1">
        <h2 id={id} className="text-xl font-semibold">
          {title}
        </h2>
        {description && <p className="text-sm text-slate-400">{description}</p>}
      </header>
      {children}
    </section>
  );
}

export function ErrorCard({ children }: { children: ReactNode }) {
  return (
    <div role="alert" className="rounded-lg border border-red-700 bg-red-950/60 p-4 text-sm text-red-300">
      {children}
    </div>
  );
}
