import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { AppRoutes, Providers } from "./app";
import { startBridgeWait } from "./bridge/readiness";
import "./index.css";

// The window shell opens tarnwick://app/index.html; the page's own address for that is "/".
if (window.location.pathname === "/index.html") {
  window.history.replaceState(null, "", `/${window.location.search}${window.location.hash}`);
}

const readiness = startBridgeWait();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Providers readiness={readiness}>
      <BrowserRouter>
        <AppRoutes />
      </BrowserRouter>
    </Providers>
  </StrictMode>,
);
