// @vitest-environment jsdom
import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { QuotaInfo } from "../bridge/records";
import "../test/dom_cleanup";
import { installBridge, type FakeBridge } from "../test/fake_bridge";
import { renderApp } from "../test/render_app";

const quota = (fields: Partial<QuotaInfo>): { quota: QuotaInfo } => ({
  quota: { purchased: "10 GB", used: "1.5 GB", remaining: "8.5 GB", percentage_used: 15, can_upload: true, ...fields },
});

// Three projects, and two organizations: "Lab" nearly full, "Field" with nothing bought.
function dashboardBridge(overrides: Parameters<typeof installBridge>[0] = {}) {
  return installBridge({
    "App.IsLoggedIn": () => true,
    "ProjectAPI.GetProjects": () => [
      { id: "p1", project_name: "Alpha", project_start_date: "2025-01-01T00:00:00Z", project_end_date: "2025-12-31T00:00:00Z", status: "active" },
      { id: "p2", project_name: "Beta", status: "completed" },
      { id: "p3", project_name: "Gamma", project_start_date: "2024-03-05", status: "archived" },
    ],
    "App.GetOrganizations": () => [
      { id: "o1", name: "Lab", description: "Wet lab samples" },
      { id: "o2", name: "Field" },
    ],
    "App.GetPersonalQuota": () => quota({}),
    "App.GetOrganizationQuota": (id) =>
      id === "o1" ? quota({ purchased: "100 GB", remaining: "5 GB", percentage_used: 95 }) : quota({ purchased: "0.0 B" }),
    "App.GetProjectS3Browse": () => [],
    ...overrides,
  });
}

const callsOf = (bridge: FakeBridge, operation: string) => bridge.calls.filter((c) => c.operation === operation);
const hrefOf = (element: HTMLElement) => element.getAttribute("href");

describe("dashboard", () => {
  afterEach(() => vi.useRealTimers());

  it("shows the storage, the actions, the projects and the organizations", async () => {
    const bridge = dashboardBridge();
    renderApp("/dashboard");
    expect((await screen.findByRole("heading", { level: 1 })).textContent).toBe("Welcome to your Dashboard");
    expect(screen.getByText("Manage your projects and data seamlessly")).toBeTruthy();

    const personal = await screen.findByRole("region", { name: "Personal Storage" });
    expect(within(personal).getByRole("img", { name: "Storage OK" })).toBeTruthy();
    expect(within(personal).getByText("1.5 GB of 10 GB")).toBeTruthy();
    expect(within(personal).getByText("15.0%")).toBeTruthy();
    expect(within(personal).getByText("8.5 GB").className).toContain("text-green-400");
    expect(within(personal).getByRole("progressbar").getAttribute("aria-valuenow")).toBe("15");

    const actions = screen.getByRole("list", { name: "Actions" });
    expect(
      within(actions)
        .getAllByRole("link")
        .map((link) => [link.textContent, hrefOf(link)]),
    ).toEqual([
      ["New ProjectCreate a new project to organize your data", "/dashboard/projects/create"],
      ["New OrganizationCreate an organization for team collaboration", "/dashboard/organizations/create"],
      ["Upload FilesUpload files to your projects", "/dashboard/upload"],
      ["Buy StoragePurchase upload storage credits", "/dashboard/billing"],
    ]);
    expect(hrefOf(screen.getByRole("link", { name: "Upload Files" }))).toBe("/dashboard/upload");
    const projectsSection = screen.getByRole("region", { name: "Your Projects" });
    expect(hrefOf(within(projectsSection).getByRole("link", { name: "New Project" }))).toBe("/dashboard/projects/create");
    expect(hrefOf(within(projectsSection).getByRole("link", { name: "New Organization" }))).toBe("/dashboard/organizations/create");

    const table = await screen.findByRole("table", { name: "Projects" });
    const rows = within(table).getAllByRole("row").map((row) => Array.from(row.querySelectorAll("th, td"), (cell) => cell.textContent));
    expect(rows).toEqual([
      ["Name", "Start Date", "End Date", "Status"],
      ["Alpha", "2025-01-01", "2025-12-31", "active"],
      ["Beta", "—", "—", "completed"],
      ["Gamma", "2024-03-05", "—", "archived"],
    ]);
    expect(within(table).getByText("active").className).toContain("text-green-300");
    expect(within(table).getByText("completed").className).toContain("text-sky-300");
    expect(within(table).getByText("archived").className).toContain("text-slate-300");

    const organizations = await screen.findByRole("list", { name: "Organizations" });
    const lab = within(organizations).getByRole("link", { name: "Lab" });
    const field = within(organizations).getByRole("link", { name: "Field" });
    expect(hrefOf(lab)).toBe("/dashboard/organizations/manage?id=o1");
    expect(hrefOf(field)).toBe("/dashboard/organizations/manage?id=o2");
    expect(within(lab).getByText("Wet lab samples")).toBeTruthy();
    expect(within(field).getByText("Organization for team collaboration")).toBeTruthy();
    expect(within(field).getByText("Manage members")).toBeTruthy();
    // Lab is at 95 %: still allowed, so yellow. Field has bought nothing: no line at all.
    expect((await within(lab).findByText("5 GB available")).className).toContain("text-yellow-300");
    expect(within(lab).getByRole("progressbar").getAttribute("aria-valuenow")).toBe("95");
    expect(within(field).queryByText("Storage:")).toBeNull();
    expect(callsOf(bridge, "GetOrganizationQuota").map((c) => c.args)).toEqual([["o1"], ["o2"]]);

    // Download Files opens the browser on the first project of the list.
    fireEvent.click(screen.getByRole("button", { name: "Download Files" }));
    const dialog = await screen.findByRole("dialog", { name: "Download Browser" });
    expect(within(dialog).getByText("Browsing: Alpha")).toBeTruthy();
  });

  it("shows the empty states, and nothing bought with a warning when uploading is refused", async () => {
    const bridge = dashboardBridge({
      "ProjectAPI.GetProjects": () => [],
      "App.GetOrganizations": () => [],
      "App.GetPersonalQuota": () => quota({ purchased: "0 B", can_upload: false, percentage_used: 0 }),
    });
    renderApp("/dashboard");
    expect(await screen.findByText("No projects yet")).toBeTruthy();
    expect(screen.getByText("Create your first project to start organizing your data")).toBeTruthy();
    expect(screen.queryByRole("table")).toBeNull();
    expect(await screen.findByText("No organizations yet")).toBeTruthy();
    expect(screen.getByText("Create an organization to collaborate with your team")).toBeTruthy();
    expect(hrefOf(screen.getByRole("link", { name: "Create Organization" }))).toBe("/dashboard/organizations/create");
    expect(screen.queryByRole("list", { name: "Organizations" })).toBeNull();

    const personal = await screen.findByRole("region", { name: "Personal Storage" });
    expect(within(personal).getByRole("img", { name: "Storage warning" })).toBeTruthy();
    expect(within(personal).getByText("No storage purchased")).toBeTruthy();
    expect(within(personal).getByText("Buy storage to start uploading")).toBeTruthy();
    expect(within(personal).queryByRole("progressbar")).toBeNull();
    expect(within(personal).queryByText("Available:")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Download Files" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(callsOf(bridge, "GetProjectS3Browse")).toEqual([]);
  });

  it("shows loading, then the project error, and leaves out what failed to load", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    // The answers wait for the test, so that the loading texts can be seen first.
    const failing = (message: string) => {
      let reject: ((reason: string) => void) | undefined;
      const handler = () => new Promise((_resolve, rejectAnswer) => (reject = rejectAnswer));
      return { handler, fail: () => reject!(message) };
    };
    const projects = failing("backend unreachable");
    const personal = failing("quota service down");
    dashboardBridge({
      "ProjectAPI.GetProjects": projects.handler,
      "App.GetPersonalQuota": personal.handler,
      "App.GetOrganizations": () => {
        throw "organizations unavailable";
      },
    });
    renderApp("/dashboard");
    expect(await screen.findByText("Loading projects...")).toBeTruthy();
    expect(screen.getByRole("status", { name: "Loading personal storage" })).toBeTruthy();

    act(() => {
      projects.fail();
      personal.fail();
    });

    expect(await screen.findByText("Error loading projects: backend unreachable")).toBeTruthy();
    expect(screen.queryByRole("status", { name: "Loading personal storage" })).toBeNull();
    expect(screen.queryByText("Personal Storage")).toBeNull();
    expect(screen.getByRole("region", { name: "Your Organizations" })).toBeTruthy();
    expect(screen.queryByRole("list", { name: "Organizations" })).toBeNull();
    expect(screen.queryByText("No organizations yet")).toBeNull();
  });

  it("refreshes the personal quota every 45 seconds and an organization's every 60", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let personalUsed = "1.5 GB";
    let labRemaining = "5 GB";
    const bridge = dashboardBridge({
      "App.GetPersonalQuota": () => quota({ used: personalUsed }),
      "App.GetOrganizationQuota": () => quota({ remaining: labRemaining }),
      "App.GetOrganizations": () => [{ id: "o1", name: "Lab" }],
    });
    renderApp("/dashboard");
    await screen.findByText("1.5 GB of 10 GB");
    await screen.findByText("5 GB available");
    const personalCalls = () => callsOf(bridge, "GetPersonalQuota").length;
    const labCalls = () => callsOf(bridge, "GetOrganizationQuota").length;
    expect([personalCalls(), labCalls()]).toEqual([1, 1]);

    personalUsed = "2 GB";
    labRemaining = "4 GB";
    await act(() => vi.advanceTimersByTimeAsync(45_000));
    await screen.findByText("2 GB of 10 GB");
    expect([personalCalls(), labCalls()]).toEqual([2, 1]);
    expect(screen.getByText("5 GB available")).toBeTruthy();

    await act(() => vi.advanceTimersByTimeAsync(15_000));
    await screen.findByText("4 GB available");
    expect([personalCalls(), labCalls()]).toEqual([2, 2]);
  });
});
