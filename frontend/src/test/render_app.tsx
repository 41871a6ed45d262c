import { render } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { AppRoutes, Providers } from "../app";
import { startBridgeWait } from "../bridge/readiness";
import type { TransferStore } from "../transfers/store";
import { useTransfers } from "../transfers/transfers_context";

// The whole page at a route, as main.tsx starts it, with whatever bridge the test installed.
// Returns the page's transfer lists, which the later screens fill.
export function renderApp(route: string): { transfers: TransferStore } {
  const readiness = startBridgeWait();
  let transfers: TransferStore | undefined;
  function TransfersProbe() {
    transfers = useTransfers().store;
    return null;
  }
  render(
    <Providers readiness={readiness}>
      <TransfersProbe />
      <MemoryRouter initialEntries={[route]}>
        <AppRoutes />
      </MemoryRouter>
    </Providers>,
  );
  return { transfers: transfers! };
}
