import type { ReactNode } from "react";

// A dialog over the dimmed page, named by its heading: the element whose id is `labelledBy`.
export function Modal({
  labelledBy,
  layer,
  className,
  children,
}: {
  labelledBy: string;
  layer: "z-40" | "z-50";
  className: string;
  children: ReactNode;
}) {
  return (
    <div className={`fixed inset-0 ${layer} flex items-center justify-center bg-black/60 p-4`}>
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        className={`rounded-xl border border-slate-700 bg-slate-800 p-6 shadow-xl ${className}`}
      >
        {children}
      </div>
    </div>
  );
}
