import { Link } from "react-router";
import { buttonShape, primaryTone } from "../shared/buttons";
import { LockIcon, TeamIcon, UploadIcon } from "../shared/feature_icons";
import { Logo } from "../shared/logo";

const features = [
  { title: "Upload", text: "Drag and drop your files or select them manually", Icon: UploadIcon },
  { title: "Secure", text: "Your files are encrypted and transferred securely", Icon: LockIcon },
  { title: "Easy Collaboration", text: "Invite team members and manage projects together", Icon: TeamIcon },
];

export function LandingPage() {
  return (
    <div className="mx-auto flex min-h-full max-w-4xl flex-col items-center justify-center gap-8 px-6 py-12 text-center">
      <Logo className="h-24 w-24" />
      <div className="space-y-3">
        <h1 className="text-5xl font-bold tracking-tight">
          <span className="text-brand">Tarn</span>wick
        </h1>
        <p className="text-2xl font-semibold text-slate-200">Lightning-fast file transfers</p>
        <p className="mx-auto max-w-2xl text-slate-400">
          Send massive files at incredible speeds with bank-grade security. Simple, secure, and blazingly fast.
        </p>
      </div>
      <div className="grid w-full gap-4 sm:grid-cols-3">
        {features.map(({ title, text, Icon }) => (
          <div key={title} className="rounded-xl border border-slate-700 bg-slate-800/60 p-5">
            <div className="mb-2 flex justify-center text-brand">
              <Icon />
            </div>
            <h2 className="font-semibold text-slate-100">{title}</h2>
            <p className="mt-1 text-sm text-slate-400">{text}</p>
          </div>
        ))}
      </div>
      <Link
        to="/login"
        className={`px-10 py-3 ${buttonShape} ${primaryTone}`}
      >
        Login
      </Link>
      <p className="text-sm text-slate-400">
        New to Tarnwick? Clicking "Login" will guide you through creating your account.
      </p>
    </div>
  );
}
