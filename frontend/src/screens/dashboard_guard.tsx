import { Navigate, Outlet } from "react-router";
import { useAuthStatus } from "../auth/auth_status";
import { guardDecision } from "../auth/guard";

// Wraps every route under /dashboard.
export function DashboardGuard() {
  const status = useAuthStatus();
  switch (guardDecision({ isFetching: status.isFetching, data: status.data })) {
    case "loading":
      return <div className="flex min-h-full items-center justify-center text-slate-300">Loading...</div>;
    case "login":
      return <Navigate to="/login" replace />;
    case "show":
      return <Outlet />;
  }
}
