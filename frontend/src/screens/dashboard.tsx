import { Link } from "react-router";
import { Logo } from "../frame/logo";

// The dashboard's body arrives with its own screen; until then the guarded route shows the frame
// and the way to the upload screen.
export function Dashboard() {
  return (
    <div className="flex min-h-full flex-col items-center justify-center gap-4 p-6">
      <Logo className="h-16 w-16" />
      <h1 className="text-3xl font-bold">Dashboard</h1>
      <Link
        to="/dashboard/upload"
        className="rounded-lg bg-brand px-6 py-2 font-semibold text-slate-900 transition hover:bg-sky-300"
      >
        Upload Files
      </Link>
    </div>
  );
}
