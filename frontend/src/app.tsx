import { QueryClientProvider } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";
import { Route, Routes } from "react-router";
import { AuthEventsListener } from "./auth/auth_status";
import { SignInProvider } from "./auth/sign_in_context";
import { ReadinessProvider, type ReadinessStore } from "./bridge/readiness";
import { Frame } from "./frame/frame";
import { makeQueryClient } from "./query_client";
import { BillingScreen } from "./screens/billing";
import { CreateOrganizationScreen } from "./screens/create_organization";
import { CreateProjectScreen } from "./screens/create_project";
import { Dashboard } from "./screens/dashboard";
import { DashboardGuard } from "./screens/dashboard_guard";
import { LandingPage } from "./screens/landing";
import { LoginScreen } from "./screens/login";
import { ManageOrganizationScreen } from "./screens/manage_organization";
import { NotFound } from "./screens/not_found";
import { UploadScreen } from "./screens/upload";
import { TransfersProvider } from "./transfers/transfers_context";

// The page-wide state: bridge readiness, the query cache, the sign-in state and the transfer
// lists, each once per page load.
export function Providers({ readiness, children }: { readiness: ReadinessStore; children: ReactNode }) {
  const [queryClient] = useState(makeQueryClient);
  return (
    <ReadinessProvider store={readiness}>
      <QueryClientProvider client={queryClient}>
        <SignInProvider>
          <AuthEventsListener />
          <TransfersProvider>{children}</TransfersProvider>
        </SignInProvider>
      </QueryClientProvider>
    </ReadinessProvider>
  );
}

export function AppRoutes() {
  return (
    <Routes>
      <Route element={<Frame />}>
        <Route index element={<LandingPage />} />
        <Route path="login" element={<LoginScreen />} />
        <Route path="dashboard" element={<DashboardGuard />}>
          <Route index element={<Dashboard />} />
          <Route path="upload" element={<UploadScreen />} />
          <Route path="projects/create" element={<CreateProjectScreen />} />
          <Route path="organizations/create" element={<CreateOrganizationScreen />} />
          <Route path="organizations/manage" element={<ManageOrganizationScreen />} />
          <Route path="billing" element={<BillingScreen />} />
          <Route path="*" element={<NotFound />} />
        </Route>
        <Route path="*" element={<NotFound />} />
      </Route>
    </Routes>
  );
}
