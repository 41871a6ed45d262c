export function NotFound() {
  return (
    <div className="flex min-h-full flex-col items-center justify-center gap-2 p-6">
      <h1 className="text-4xl font-bold">404</h1>
      <p className="text-slate-400">This page could not be found.</p>
    </div>
  );
}
