// @vitest-environment jsdom
import { screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import "./test/dom_cleanup";
import { installBridge } from "./test/fake_bridge";
import { renderApp } from "./test/render_app";

describe("the page's query policy", () => {
  it("shows a failed answer at once and does not ask again behind the user's back", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = installBridge({
      "App.IsLoggedIn": () => true,
      "ProjectAPI.GetProjects": () => {
        throw "backend unreachable";
      },
      "App.GetOrganizations": () => [],
      "App.GetPersonalQuota": () => {
        throw "quota service down";
      },
      "App.GetPaymentPlans": () => [],
    });
    renderApp("/dashboard");

    // Well within a second: the default retries would keep this hidden for about 7 seconds.
    expect(await screen.findByText("Error loading projects: backend unreachable", {}, { timeout: 1000 })).toBeTruthy();
    expect(bridge.calls.filter((call) => call.operation === "GetProjects")).toHaveLength(1);
    expect(bridge.calls.filter((call) => call.operation === "GetPersonalQuota")).toHaveLength(1);
  });

  it("shows a failed quota on the billing screen at once", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    installBridge({
      "App.IsLoggedIn": () => true,
      "App.GetOrganizations": () => [],
      "App.GetPersonalQuota": () => {
        throw "quota service down";
      },
      "App.GetPaymentPlans": () => [],
    });
    renderApp("/dashboard/billing");

    const personal = await screen.findByRole("region", { name: "Personal Account" });
    expect(await within(personal).findByText("Unable to load quota", {}, { timeout: 1000 })).toBeTruthy();
  });
});
