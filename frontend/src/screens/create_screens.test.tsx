// @vitest-environment jsdom
import { QueryClient } from "@tanstack/react-query";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../test/dom_cleanup";
import { organizationsKey } from "../organizations/organizations";
import { installBridge } from "../test/fake_bridge";
import { renderApp } from "../test/render_app";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const argsOf = (bridge: ReturnType<typeof installBridge>, operation: string) =>
  bridge.calls.filter((call) => call.operation === operation).map((call) => call.args);

const optionTexts = (select: HTMLElement) => within(select).getAllByRole("option").map((option) => option.textContent);

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  // Only the clock: the queries and waitFor keep their real timers.
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date("2025-11-30T23:30:00Z"));
});

afterEach(() => {
  vi.useRealTimers();
});

describe("create project screen", () => {
  const bucketInfo = {
    user: { id: "u1", name: "Ann Lee", organizations: [["o1", "Acme"], ["o2", "Beta Lab"]] },
    existing_projects_by_region: [
      { region: "us-east-1", projects: [{ id: "p1", name: "Old", bucket: "b1", organization: "" }] },
      { region: "eu-west-1", projects: [] },
    ],
  };

  it("offers the defaults, sends the project under the chosen organization and goes to the dashboard", async () => {
    const creating = deferred<{ project_name: string; created_at: string; updated_at: string }>();
    const invalidate = vi.spyOn(QueryClient.prototype, "invalidateQueries");
    const bridge = installBridge({
      "App.IsLoggedIn": () => true,
      "App.GetOrganizations": () => [
        { id: "o1", name: "Acme", created_at: "", updated_at: "" },
        { id: " ", name: "Blank ID", created_at: "", updated_at: "" },
        { name: "Without an ID", created_at: "", updated_at: "" },
      ],
      "ProjectAPI.GetBucketInfo": () => bucketInfo,
      "ProjectAPI.CreateProjectWithDetails": () => creating.promise,
    });
    renderApp("/dashboard/projects/create");
    await screen.findByRole("heading", { name: "Create New Project", level: 1 });
    expect(screen.getByText("Set up a new project to organize and manage your data")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Back to Projects" }).getAttribute("href")).toBe("/dashboard");

    const info = await screen.findByRole("region", { name: "Bucket Information" });
    expect(info.textContent).toContain("User: Ann Lee");
    expect(info.textContent).toContain("Organizations: Acme, Beta Lab");
    expect(within(info).getAllByRole("listitem").map((line) => line.textContent)).toEqual([
      "us-east-1: 1 project(s)",
      "eu-west-1: 0 project(s)",
    ]);

    // Today and three months on, as UTC dates: 30 November has no 30 February, so March 2.
    expect(screen.getByLabelText("Start Date (Optional)")).toHaveProperty("value", "2025-11-30");
    expect(screen.getByLabelText("End Date (Optional)")).toHaveProperty("value", "2026-03-02");
    const region = screen.getByLabelText("Storage Region");
    expect(region).toHaveProperty("value", "us-east-1");
    expect(optionTexts(region)).toEqual([
      "US East (N. Virginia)",
      "US West (N. California)",
      "US West (Oregon)",
      "Europe (Ireland)",
      "Europe (Frankfurt)",
      "Asia Pacific (Singapore)",
      "Asia Pacific (Tokyo)",
    ]);

    const create = screen.getByRole("button", { name: "Create Project" });
    const name = screen.getByLabelText("Project Name");
    expect(name.getAttribute("placeholder")).toBe("Enter your project name");
    expect(create).toHaveProperty("disabled", true);
    fireEvent.change(name, { target: { value: "   " } });
    expect(create).toHaveProperty("disabled", true);
    fireEvent.change(name, { target: { value: " Field Survey " } });
    expect(create).toHaveProperty("disabled", false);

    const organization = screen.getByLabelText("Organization (Optional)");
    await waitFor(() =>
      expect(optionTexts(organization)).toEqual([
        "Select an organization or leave empty for personal project",
        "Personal Project",
        "Acme",
      ]),
    );
    fireEvent.change(organization, { target: { value: "o1" } });
    expect(screen.getByText("Project will be created under: Acme")).toBeTruthy();
    fireEvent.change(region, { target: { value: "eu-central-1" } });
    fireEvent.change(screen.getByLabelText("Start Date (Optional)"), { target: { value: "2026-01-05" } });
    fireEvent.change(screen.getByLabelText("Notes (Optional)"), { target: { value: "Drone flights" } });

    fireEvent.click(create);
    await waitFor(() => expect(create.textContent).toBe("Creating..."));
    expect(create).toHaveProperty("disabled", true);
    expect(argsOf(bridge, "CreateProjectWithDetails")).toEqual([
      [" Field Survey ", "2026-01-05", "2026-03-02", "Drone flights", "eu-central-1", "https://s3.wasabisys.com", "o1"],
    ]);

    expect(invalidate).not.toHaveBeenCalledWith({ queryKey: ["projects"] });
    act(() => creating.resolve({ project_name: " Field Survey ", created_at: "", updated_at: "" }));
    await screen.findByRole("heading", { name: "Welcome to your Dashboard" });
    // The cached list the dashboard shows is out of date now.
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ["projects"] });
  });

  it("sends an empty organization ID for a personal project and keeps the form after a failure", async () => {
    let answer: () => unknown = () => {
      throw 'failed to create project: API error: 409 Conflict (409): {"error":"name taken"}';
    };
    const bridge = installBridge({
      "App.IsLoggedIn": () => true,
      "App.GetOrganizations": () => [{ id: "o1", name: "Acme", created_at: "", updated_at: "" }],
      "ProjectAPI.GetBucketInfo": () => ({ ...bucketInfo, user: { ...bucketInfo.user, organizations: [] } }),
      "ProjectAPI.CreateProjectWithDetails": () => answer(),
    });
    renderApp("/dashboard/projects/create");
    const info = await screen.findByRole("region", { name: "Bucket Information" });
    expect(info.textContent).not.toContain("Organizations:");

    fireEvent.change(screen.getByLabelText("Project Name"), { target: { value: "Solo" } });
    const organization = screen.getByLabelText("Organization (Optional)");
    await within(organization).findByRole("option", { name: "Acme" });
    fireEvent.change(organization, { target: { value: "o1" } });
    fireEvent.change(organization, { target: { value: "personal" } });
    expect(screen.queryByText(/Project will be created under/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Create Project" }));

    const error = await screen.findByRole("alert");
    expect(error.textContent).toBe(
      'Error creating project: failed to create project: API error: 409 Conflict (409): {"error":"name taken"}',
    );
    expect(screen.getByLabelText("Project Name")).toHaveProperty("value", "Solo");
    expect(screen.getByRole("button", { name: "Create Project" })).toHaveProperty("disabled", false);

    // Left on the placeholder, the chooser means a personal project too.
    answer = () => ({ project_name: "Solo", created_at: "", updated_at: "" });
    fireEvent.change(screen.getByLabelText("Project Name"), { target: { value: "Solo 2" } });
    fireEvent.click(screen.getByRole("button", { name: "Create Project" }));
    await screen.findByRole("heading", { name: "Welcome to your Dashboard" });
    expect(argsOf(bridge, "CreateProjectWithDetails")).toEqual([
      ["Solo", "2025-11-30", "2026-03-02", "", "us-east-1", "https://s3.wasabisys.com", ""],
      ["Solo 2", "2025-11-30", "2026-03-02", "", "us-east-1", "https://s3.wasabisys.com", ""],
    ]);
  });

  it("leaves without creating on Cancel", async () => {
    const bridge = installBridge({ "App.IsLoggedIn": () => true });
    renderApp("/dashboard/projects/create");
    fireEvent.change(await screen.findByLabelText("Project Name"), { target: { value: "Never" } });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await screen.findByRole("heading", { name: "Welcome to your Dashboard" });
    expect(argsOf(bridge, "CreateProjectWithDetails")).toEqual([]);
  });
});

describe("create organization screen", () => {
  it("sends the name as typed with the description, then goes to the dashboard", async () => {
    const creating = deferred<{ name: string; created_at: string; updated_at: string }>();
    const invalidate = vi.spyOn(QueryClient.prototype, "invalidateQueries");
    const bridge = installBridge({
      "App.IsLoggedIn": () => true,
      "ProjectAPI.CreateOrganization": () => creating.promise,
    });
    renderApp("/dashboard/organizations/create");
    await screen.findByRole("heading", { name: "Create New Organization", level: 1 });
    const benefits = screen.getByRole("region", { name: "Organization Benefits" });
    expect(within(benefits).getAllByRole("listitem").map((point) => point.textContent)).toEqual([
      "•Team Collaboration: Share projects with team members",
      "•Shared Storage: One bucket per organization per region",
      "•Role Management: Assign different roles to team members",
      "•Centralized Billing: Manage costs at the organization level",
    ]);
    expect(
      screen.getByText("You will automatically become the admin of this organization and can invite team members later."),
    ).toBeTruthy();

    const create = screen.getByRole("button", { name: "Create Organization" });
    expect(create).toHaveProperty("disabled", true);
    fireEvent.change(screen.getByLabelText("Organization Name"), { target: { value: "  " } });
    expect(create).toHaveProperty("disabled", true);
    fireEvent.change(screen.getByLabelText("Organization Name"), { target: { value: "Beta Lab " } });
    fireEvent.change(screen.getByLabelText("Description (Optional)"), { target: { value: "Soil samples" } });
    fireEvent.click(create);
    await waitFor(() => expect(create.textContent).toBe("Creating..."));
    expect(create).toHaveProperty("disabled", true);
    expect(argsOf(bridge, "CreateOrganization")).toEqual([["Beta Lab ", "Soil samples"]]);

    act(() => creating.resolve({ name: "Beta Lab ", created_at: "", updated_at: "" }));
    await screen.findByRole("heading", { name: "Welcome to your Dashboard" });
    expect(invalidate).toHaveBeenCalledWith({ queryKey: organizationsKey });
  });

  it("shows a failure in the red card and keeps what was typed", async () => {
    installBridge({
      "App.IsLoggedIn": () => true,
      "ProjectAPI.CreateOrganization": () => {
        throw "failed to create organization: API error: 500 Internal Server Error (500): boom";
      },
    });
    renderApp("/dashboard/organizations/create");
    fireEvent.change(await screen.findByLabelText("Organization Name"), { target: { value: "Beta" } });
    fireEvent.change(screen.getByLabelText("Description (Optional)"), { target: { value: "Soil" } });
    fireEvent.click(screen.getByRole("button", { name: "Create Organization" }));
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Error creating organization: failed to create organization: API error: 500 Internal Server Error (500): boom",
    );
    expect(screen.getByLabelText("Organization Name")).toHaveProperty("value", "Beta");
    expect(screen.getByLabelText("Description (Optional)")).toHaveProperty("value", "Soil");
    expect(screen.getByRole("button", { name: "Create Organization" })).toHaveProperty("disabled", false);
  });
});
