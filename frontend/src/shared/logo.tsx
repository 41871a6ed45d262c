// Addressed without a leading slash: <base href="/"> resolves it on every route and in both shells.
export function Logo({ className = "h-20 w-20" }: { className?: string }) {
  return <img src="images/tarnwick-nobagrund.png" alt="Tarnwick" className={className} />;
}
