// @vitest-environment jsdom
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import "../test/dom_cleanup";
import { installBridge } from "../test/fake_bridge";
import { renderApp } from "../test/render_app";

const inMinutes = (minutes: number) => new Date(Date.now() + minutes * 60_000).toISOString();

// A project with "docs" (holding "old") at the top and a file in each of the top and "docs".
function storageBridge(overrides: Parameters<typeof installBridge>[0] = {}) {
  let credentials = 0;
  return installBridge({
    "App.IsLoggedIn": () => true,
    "ProjectAPI.GetProjects": () => [{ id: "p1", project_name: "My Project!" }],
    "App.GetProjectS3Browse": (_id, path) =>
      path === "" ? [{ name: "docs", size_bytes: 0 }] : path === "docs" ? [{ name: "old", size_bytes: 4096 }] : [],
    // The first (cached) credentials end in 4 minutes; later ones in 12 hours.
    "App.GetS3Credentials": () => ({ expiration: inMinutes(++credentials === 1 ? 4 : 720), serial: credentials }),
    "App.ListS3FilesWithCredentials": (_id, path) => ({
      files: path === "" ? [{ key: "top.txt", name: "top.txt", size: 1536 }] : [{ key: "a.txt", name: "a.txt", size: 10 }],
      nextToken: "",
      isTruncated: false,
    }),
    "App.CanDownloadFile": () => true,
    "App.IsDownloadWithinSafetyMargin": () => true,
    "App.GetDownloadsDirectory": () => "/home/ann/Downloads",
    "App.StartDownload": () => null,
    "App.StartFolderDownload": () => null,
    ...overrides,
  });
}

// The row of `text` in the dialog's list of that name.
function row(text: string, list: string): HTMLElement {
  return within(screen.getByRole("list", { name: list })).getByText(text).closest("li")!;
}

describe("download browser", () => {
  afterEach(() => vi.useRealTimers());

  it("does nothing without a project", async () => {
    const bridge = installBridge({ "App.IsLoggedIn": () => true, "ProjectAPI.GetProjects": () => [] });
    renderApp("/dashboard");
    await waitFor(() => expect(bridge.calls.some((c) => c.operation === "GetProjects")).toBe(true));
    fireEvent.click(await screen.findByRole("button", { name: "Download Files" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("downloads what was selected at different levels into one batch folder, wherever it stands", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(Date.UTC(2025, 0, 31, 14, 5, 9)));
    const bridge = storageBridge();
    const { transfers } = renderApp("/dashboard");
    await waitFor(() => expect(bridge.calls.some((c) => c.operation === "GetProjects")).toBe(true));
    fireEvent.click(await screen.findByRole("button", { name: "Download Files" }));
    const dialog = await screen.findByRole("dialog", { name: "Download Browser" });
    expect(within(dialog).getByText("Select folders or files to download")).toBeTruthy();

    // At the top: the file "top.txt". Its listing got fresh credentials, as the cached ones end soon.
    fireEvent.click(within(dialog).getByRole("button", { name: "Load Files" }));
    await within(dialog).findByRole("button", { name: "Files Loaded" });
    fireEvent.click(within(row("top.txt", "Files")).getByRole("button", { name: "Select" }));
    const listing = bridge.calls.find((c) => c.operation === "ListS3FilesWithCredentials")!;
    expect(listing.args.slice(0, 3)).toEqual(["p1", "", ""]);
    expect(listing.args[3]).toMatchObject({ serial: 2 });

    // Into "docs": its file and the folder "old", then back up: the selection stays.
    fireEvent.click(within(row("docs", "Folders")).getByRole("button", { name: "Enter" }));
    await within(dialog).findByText("old");
    expect(within(dialog).queryByRole("list", { name: "Files" })).toBeNull();
    fireEvent.click(within(dialog).getByRole("button", { name: "Load Files" }));
    await within(dialog).findByText("a.txt");
    fireEvent.click(within(row("a.txt", "Files")).getByRole("button", { name: "Select" }));
    fireEvent.click(within(row("old", "Folders")).getByRole("button", { name: "Select" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Up" }));
    await within(dialog).findByText("docs");

    // Selecting "docs" takes the place of what was chosen inside it.
    fireEvent.click(within(row("docs", "Folders")).getByRole("button", { name: "Select" }));
    expect(within(screen.getByRole("list", { name: "Selected items" })).getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "top.txt",
      "docs",
    ]);
    // docs has no size of its own: the files seen inside it count.
    expect(within(dialog).getAllByRole("definition").map((dd) => dd.textContent)).toEqual(["2", "1.51 KB"]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Enter" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Direct Download" }));

    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const batch = "/home/ann/Downloads/My_Project__2025-01-31T14-05-09";
    expect(bridge.calls.filter((c) => c.operation.startsWith("Start")).map((c) => [c.operation, ...c.args])).toEqual([
      ["StartDownload", "p1", "top.txt", `${batch}/top.txt`],
      ["StartFolderDownload", "p1", "docs/", `${batch}/docs`, 10],
    ]);
    expect(transfers.getLists().downloads).toMatchObject([
      { sourcePath: "top.txt", type: "direct", totalSize: 1536, status: "pending" },
      { sourcePath: "docs/", type: "direct", totalSize: 10, status: "pending" },
    ]);
  });

  // A ZIP's items are gathered in a folder beside the archive until it is whole: room for both.
  it.each([
    { button: "Download as ZIP", atLeast: 2 * 1536, atMost: 2 * 1536 + 2 * 1024 ** 2 },
    { button: "Direct Download", atLeast: 1536, atMost: 1536 },
  ])("asks for room for what a $button writes", async ({ button, atLeast, atMost }) => {
    const bridge = storageBridge({ "App.CreateDownloadZip": () => null });
    const { transfers } = renderApp("/dashboard");
    await waitFor(() => expect(bridge.calls.some((c) => c.operation === "GetProjects")).toBe(true));
    fireEvent.click(await screen.findByRole("button", { name: "Download Files" }));
    const dialog = await screen.findByRole("dialog", { name: "Download Browser" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Load Files" }));
    await within(dialog).findByText("top.txt");
    fireEvent.click(within(row("top.txt", "Files")).getByRole("button", { name: "Select" }));
    fireEvent.click(within(dialog).getByRole("button", { name: button }));

    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const asked = (operation: string) => bridge.calls.filter((c) => c.operation === operation).map((c) => c.args[0] as number);
    const [room] = asked("CanDownloadFile");
    expect(room).toBeGreaterThanOrEqual(atLeast);
    expect(room).toBeLessThanOrEqual(atMost);
    expect(asked("IsDownloadWithinSafetyMargin")).toEqual([room]);
    // The list still shows the bytes to download.
    expect(transfers.getLists().downloads).toMatchObject([{ totalSize: 1536 }]);
  });

  it("starts nothing when the disk lacks room, and says so", async () => {
    const bridge = storageBridge({ "App.CanDownloadFile": () => false });
    renderApp("/dashboard");
    await waitFor(() => expect(bridge.calls.some((c) => c.operation === "GetProjects")).toBe(true));
    fireEvent.click(await screen.findByRole("button", { name: "Download Files" }));
    await screen.findByText("docs");
    fireEvent.click(within(row("docs", "Folders")).getByRole("button", { name: "Select" }));
    fireEvent.click(screen.getByRole("button", { name: "Download as ZIP" }));
    await screen.findByText("Insufficient disk space");
    expect(screen.getByRole("button", { name: "Direct Download" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Download as ZIP" })).toHaveProperty("disabled", true);
    expect(bridge.calls.map((c) => c.operation)).not.toContain("CreateDownloadZip");
  });
});
