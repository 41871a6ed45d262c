import { afterEach, expect, inject, test } from "vitest";
import { openSession, type Session } from "./support/session";

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

// What the program sends when a close is refused while uploads run. The test puts this event into
// the page's event stream itself rather than keeping three transfers running.
const refusedClose = {
  hasActiveTransfers: true,
  transferStatus: { activeUploads: 2, activeDownloads: 1 },
};

test("a refused close shows the warning, and Close anyway ends the program", async () => {
  const opened = await openSession(inject("devstack"));
  session = opened;
  const { page, program } = opened;

  // The page's first GET /events is held until the page listens for "app:beforeClose", then
  // answered with one event (and an event the dialog must ignore); the stream then ends, and the
  // page's reconnection reaches the program's own stream.
  let pageListens!: () => void;
  const listening = new Promise<void>((resolve) => (pageListens = resolve));
  let injected = false;
  await page.route(
    (address) => address.pathname === "/events",
    async (route) => {
      if (injected) return route.fallback();
      injected = true;
      await listening;
      const events = [
        { hasActiveTransfers: false, transferStatus: { activeUploads: 5, activeDownloads: 0 } },
        refusedClose,
      ];
      await route.fulfill({
        status: 200,
        headers: { "Content-Type": "text/event-stream", "Cache-Control": "no-store" },
        body: events.map((payload) => `event: app:beforeClose\ndata: ${JSON.stringify(payload)}\n\n`).join(""),
      });
    },
  );

  await page.goto(opened.url);
  await page.getByRole("link", { name: "Login", exact: true }).click();
  // The button reads so once the bridge is ready: the frame listens from then on.
  await page.getByRole("button", { name: "Log in with Device Flow", exact: true }).waitFor();
  pageListens();

  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  await dialog.getByText("Active transfers in progress", { exact: true }).waitFor();
  for (const text of [
    "You have 2 uploads and 1 download currently running.",
    "2 in progress",
    "Files are being uploaded to your projects",
    "1 in progress",
    "Files are being downloaded from your projects",
    "If you close the application now, these transfers will be interrupted and you'll need to restart them manually.",
  ]) {
    await dialog.getByText(text, { exact: true }).waitFor();
  }
  for (const name of ["Cancel", "Run in background", "Close anyway"]) {
    await dialog.getByRole("button", { name, exact: true }).waitFor();
  }
  expect(await program.waitForExit(0)).toBeNull();

  // "Close anyway" reaches the program as ForceClose: it ends, through its shutdown hook, without
  // asking the before-close check again.
  await dialog.getByRole("button", { name: "Close anyway", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  const exit = await program.waitForExit(20_000);
  expect(exit).toEqual({ code: 0, signal: null });
  expect(program.log).toContain("App shutting down, closed parallel manager.");
  expect(program.log).not.toContain("OnBeforeClose");
});
