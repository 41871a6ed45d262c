import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { useAuthStatus } from "../auth/auth_status";
import { loginButton } from "../auth/login_button";
import { useSignIn } from "../auth/sign_in_context";
import { useBridgeReadiness } from "../bridge/readiness";
import { buttonShape, primaryTone } from "../shared/buttons";
import { Logo } from "../shared/logo";

export function LoginScreen() {
  const readiness = useBridgeReadiness();
  const status = useAuthStatus();
  const { state: signIn, store } = useSignIn();
  const navigate = useNavigate();
  // Never cleared while the screen is shown: after "auth:failed" the user stays here with the
  // button disabled; only "auth:success" (the status turning true) leads on.
  const [started, setStarted] = useState(false);

  useEffect(() => {
    if (status.data === true) navigate("/dashboard", { replace: true });
  }, [status.data, navigate]);

  const button = loginButton({
    statusLoading: status.isLoading,
    started,
    isReady: readiness.isReady,
    signingIn: signIn.isLoading,
  });

  const startSignIn = async () => {
    if (await store.startSignIn()) {
      setStarted(true);
      void status.refetch();
    }
  };

  const error = signIn.error ?? readiness.error;

  return (
    <div className="flex min-h-full items-center justify-center p-6">
      <div className="flex w-full max-w-md flex-col items-center gap-5 rounded-2xl border border-slate-700 bg-slate-800/60 p-8 text-center">
        <Logo />
        <div>
          <h1 className="text-2xl font-bold">Welcome to Tarnwick</h1>
          <p className="mt-1 text-slate-400">Log in to access your Tarnwick dashboard</p>
        </div>
        <button
          type="button"
          disabled={button.disabled}
          onClick={() => void startSignIn()}
          className={`w-full py-3 ${buttonShape} ${primaryTone}`}
        >
          {button.label}
        </button>
        {started && signIn.userCode && (
          <div className="w-full rounded-lg border border-sky-700 bg-sky-950/60 p-4">
            <p className="text-sm text-slate-300">Please check your browser for the code:</p>
            <p className="my-3 font-mono text-3xl font-bold tracking-[0.3em] text-brand">{signIn.userCode}</p>
            <p className="text-xs text-slate-400">A browser window should have opened automatically.</p>
          </div>
        )}
        {error && (
          <div role="alert" className="w-full rounded-lg border border-red-700 bg-red-950/60 p-3 text-sm text-red-300">
            {error}
          </div>
        )}
      </div>
    </div>
  );
}
