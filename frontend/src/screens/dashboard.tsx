import { Logo } from "../frame/logo";

// The dashboard's body arrives with its own screen; until then the guarded route shows the frame.
export function Dashboard() {
  return (
    <div className="flex min-h-full flex-col items-center justify-center gap-4 p-6">
      <Logo className="h-16 w-16" />
      <h1 className="text-3xl font-bold">Dashboard</h1>
    </div>
  );
}
