// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import "../test/dom_cleanup";
import { installBridge } from "../test/fake_bridge";
import { renderApp } from "../test/render_app";

const plans = [
  { id: "plan-500g", name: "Starter", description: "For a single project", bytes: 536_870_912_000, price_eur: 4900, popular: false },
  { id: "plan-5t", name: "Studio", description: "For busy teams", bytes: 5_497_558_138_880, price_eur: 19900, popular: true },
];
const organizations = [
  { id: "org-lab", name: "Harbor Lab", created_at: "2025-01-01T00:00:00Z", updated_at: "2025-01-01T00:00:00Z" },
  { id: "org-film", name: "Fen Films", created_at: "2025-01-01T00:00:00Z", updated_at: "2025-01-01T00:00:00Z" },
];
const usedQuota = { purchased: "5 TB", used: "1.2 TB", remaining: "3.8 TB", percentage_used: 24, can_upload: true };
const emptyQuota = { purchased: "0 B", used: "0 B", remaining: "0 B", percentage_used: 0, can_upload: false };

type Handlers = Parameters<typeof installBridge>[0];

function billingBridge(handlers: Handlers = {}) {
  return installBridge({
    "App.IsLoggedIn": () => true,
    "App.GetPaymentPlans": () => plans,
    "App.GetOrganizations": () => organizations,
    "App.GetPersonalQuota": () => ({ quota: usedQuota }),
    "App.GetOrganizationQuota": () => ({ quota: emptyQuota }),
    "App.OpenInBrowser": () => null,
    ...handlers,
  });
}

const card = (name: string) => screen.getByRole("article", { name });
const points = (article: HTMLElement) => within(article).getAllByRole("listitem").map((item) => item.textContent);
const purchaseButtons = () => screen.getAllByRole("button", { name: /^(Purchase|Creating Checkout\.\.\.)$/ });

// With fake timers, lets the bridge's answers, React and the query cache settle. A zero-delay
// timer set while the fake clock ticks runs a millisecond later, so the clock moves by a few.
async function settle() {
  for (let round = 0; round < 10; round++) await act(() => vi.advanceTimersByTimeAsync(1));
}
async function advance(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  await settle();
}

afterEach(() => {
  vi.useRealTimers();
});

describe("billing plans view", () => {
  it("shows each plan's badge, price, size and points, and the organization chooser gates Purchase", async () => {
    const bridge = billingBridge();
    renderApp("/dashboard/billing");
    const starter = await screen.findByRole("article", { name: "Starter" });
    const studio = card("Studio");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Billing & Storage");
    expect(screen.getByText("Purchase upload storage credits for your projects")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Back to Dashboard" }).getAttribute("href")).toBe("/dashboard");

    expect(within(studio).getByText("Most Popular")).toBeTruthy();
    expect(within(starter).queryByText("Most Popular")).toBeNull();
    expect(within(starter).getByText("For a single project")).toBeTruthy();
    expect(within(starter).getByText("€49").parentElement?.textContent).toBe("€49 one-time");
    expect(within(studio).getByText("€199").parentElement?.textContent).toBe("€199 one-time");
    expect(within(starter).getByText("500 GB").parentElement?.textContent).toBe("500 GB upload storage");
    expect(within(studio).getByText("5 TB").parentElement?.textContent).toBe("5 TB upload storage");
    expect(points(starter)).toEqual(["500 GB cloud storage", "S3-compatible storage", "Project organization"]);

    const enterprise = card("Enterprise");
    expect(within(enterprise).getByText("Need more than 10TB or custom solutions?")).toBeTruthy();
    expect(within(enterprise).getByText("Custom").parentElement?.textContent).toBe("Custom pricing");
    expect(points(enterprise)).toEqual(["Unlimited storage options", "Dedicated support", "Custom integrations", "Volume discounts"]);
    fireEvent.click(within(enterprise).getByRole("button", { name: "Contact Sales" }));
    await waitFor(() =>
      expect(bridge.calls.filter((c) => c.operation === "OpenInBrowser").map((c) => c.args)).toEqual([
        ["mailto:sales@tarnwick.example"],
      ]),
    );

    const accountType = screen.getByRole("combobox", { name: "Account Type" });
    expect(accountType).toHaveProperty("value", "user");
    expect(screen.queryByRole("combobox", { name: "Organization" })).toBeNull();
    for (const button of purchaseButtons()) expect(button).toHaveProperty("disabled", false);

    // An organization purchase needs an organization before any plan can be bought.
    fireEvent.change(accountType, { target: { value: "organization" } });
    expect(points(studio)).toEqual(["5 TB cloud storage", "S3-compatible storage", "Project organization", "Team collaboration"]);
    for (const button of purchaseButtons()) expect(button).toHaveProperty("disabled", true);
    const organization = screen.getByRole("combobox", { name: "Organization" });
    await waitFor(() => expect(within(organization).getAllByRole("option")).toHaveLength(3));
    expect(within(organization).getAllByRole("option").map((option) => option.textContent)).toEqual([
      "Select organization",
      "Harbor Lab",
      "Fen Films",
    ]);
    fireEvent.change(organization, { target: { value: "org-lab" } });
    for (const button of purchaseButtons()) expect(button).toHaveProperty("disabled", false);
  });

  it("shows Loading payment plans... until the plans have come", async () => {
    let answer!: (value: typeof plans) => void;
    billingBridge({ "App.GetPaymentPlans": () => new Promise((resolve) => (answer = resolve)) });
    renderApp("/dashboard/billing");
    await screen.findByText("Loading payment plans...");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Billing & Storage");
    expect(screen.queryByRole("article")).toBeNull();
    act(() => answer(plans));
    await screen.findByRole("article", { name: "Studio" });
    expect(screen.queryByText("Loading payment plans...")).toBeNull();
  });
});

describe("billing purchase", () => {
  it("opens the checkout, polls every 2 seconds through pending and a failed poll, and returns to the plans on success", async () => {
    vi.useFakeTimers();
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    const answers = ["pending", "pending", "unreachable", "succeeded"];
    let openCheckout!: (session: { checkout_url: string; session_id: string }) => void;
    const bridge = billingBridge({
      "App.CreateCheckoutSession": () => new Promise((resolve) => (openCheckout = resolve)),
      "App.GetPaymentStatus": () => {
        const status = answers.shift();
        if (status === "unreachable") throw "payment service unreachable";
        return { status };
      },
    });
    const count = (operation: string, firstArg?: string) =>
      bridge.calls.filter((c) => c.operation === operation && (firstArg === undefined || c.args[0] === firstArg)).length;
    const polls = () => bridge.calls.filter((c) => c.operation === "GetPaymentStatus");

    renderApp("/dashboard/billing");
    await settle();
    fireEvent.click(within(card("Studio")).getByRole("button", { name: "Purchase" }));
    await settle();
    expect(within(card("Studio")).getByRole("button", { name: "Creating Checkout..." })).toHaveProperty("disabled", true);
    expect(within(card("Starter")).getByRole("button", { name: "Purchase" })).toHaveProperty("disabled", true);

    act(() => openCheckout({ checkout_url: "https://checkout.stripe.com/c/pay/cs_test_a1", session_id: "cs_test_a1" }));
    await settle();
    expect(bridge.calls.filter((c) => c.operation === "CreateCheckoutSession").map((c) => c.args)).toEqual([["plan-5t", "user", ""]]);
    expect(bridge.calls.filter((c) => c.operation === "OpenInBrowser").map((c) => c.args)).toEqual([
      ["https://checkout.stripe.com/c/pay/cs_test_a1"],
    ]);
    expect(screen.getByRole("heading", { name: "Processing Payment" })).toBeTruthy();
    expect(screen.getByText("Your payment is being processed. Please keep this window open.")).toBeTruthy();
    expect(
      screen.getByText("We are waiting for confirmation from the payment provider. This page will update automatically."),
    ).toBeTruthy();
    expect(screen.getByRole("link", { name: "Go to Dashboard" }).getAttribute("href")).toBe("/dashboard");
    expect(screen.queryByRole("article")).toBeNull();

    await advance(1900);
    expect(polls()).toEqual([]);
    await advance(100);
    expect(polls().map((c) => c.args)).toEqual([["cs_test_a1"]]);
    await advance(2000);
    expect(polls()).toHaveLength(2);
    expect(screen.getByRole("heading", { name: "Processing Payment" })).toBeTruthy();

    await advance(2000);
    expect(polls()).toHaveLength(3);
    expect(consoleError).toHaveBeenCalledWith("Failed to check payment status:", "payment service unreachable");
    expect(screen.getByText("There was an error checking your payment status. Please check back in a moment.")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Processing Payment" })).toBeTruthy();

    const before = { personal: count("GetPersonalQuota"), lab: count("GetOrganizationQuota", "org-lab"), film: count("GetOrganizationQuota", "org-film") };
    await advance(2000);
    expect(polls()).toHaveLength(4);
    expect(screen.getByText("Payment successful! Your credits have been added.")).toBeTruthy();
    expect(screen.queryByRole("heading", { name: "Processing Payment" })).toBeNull();
    expect(within(card("Studio")).getByRole("button", { name: "Purchase" })).toHaveProperty("disabled", false);
    expect(count("GetPersonalQuota")).toBeGreaterThan(before.personal);
    expect(count("GetOrganizationQuota", "org-lab")).toBeGreaterThan(before.lab);
    expect(count("GetOrganizationQuota", "org-film")).toBeGreaterThan(before.film);

    await advance(10_000);
    expect(polls()).toHaveLength(4);
  });

  it("stops following the checkout when the screen is left", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = billingBridge({
      "App.CreateCheckoutSession": () => ({ checkout_url: "https://checkout.stripe.com/c/pay/cs_test_b2", session_id: "cs_test_b2" }),
      "App.GetPaymentStatus": () => ({ status: "pending" }),
      "ProjectAPI.GetProjects": () => [],
    });
    renderApp("/dashboard/billing");
    await settle();
    fireEvent.click(within(card("Starter")).getByRole("button", { name: "Purchase" }));
    await settle();
    await advance(2000);
    expect(bridge.calls.filter((c) => c.operation === "GetPaymentStatus")).toHaveLength(1);

    fireEvent.click(screen.getByRole("link", { name: "Go to Dashboard" }));
    await settle();
    expect(screen.queryByRole("heading", { name: "Processing Payment" })).toBeNull();
    await advance(10_000);
    expect(bridge.calls.filter((c) => c.operation === "GetPaymentStatus")).toHaveLength(1);
  });

  it("shows a failed checkout as a notification and leaves the plans usable", async () => {
    const bridge = billingBridge({
      "App.CreateCheckoutSession": () => {
        throw "API error: 503 Service Unavailable";
      },
    });
    renderApp("/dashboard/billing");
    fireEvent.click(within(await screen.findByRole("article", { name: "Starter" })).getByRole("button", { name: "Purchase" }));
    await screen.findByText("Failed to create checkout session: API error: 503 Service Unavailable");
    for (const button of purchaseButtons()) {
      expect(button.textContent).toBe("Purchase");
      expect(button).toHaveProperty("disabled", false);
    }
    expect(screen.queryByRole("heading", { name: "Processing Payment" })).toBeNull();
    expect(bridge.calls.filter((c) => c.operation === "OpenInBrowser")).toEqual([]);
  });

  it("sends the organization chosen before switching back to a personal purchase", async () => {
    const bridge = billingBridge({
      "App.CreateCheckoutSession": () => {
        throw "declined";
      },
    });
    renderApp("/dashboard/billing");
    await screen.findByRole("article", { name: "Starter" });
    const accountType = screen.getByRole("combobox", { name: "Account Type" });
    fireEvent.change(accountType, { target: { value: "organization" } });
    const organization = screen.getByRole("combobox", { name: "Organization" });
    await waitFor(() => expect(within(organization).getAllByRole("option")).toHaveLength(3));
    fireEvent.change(organization, { target: { value: "org-film" } });
    fireEvent.click(within(card("Studio")).getByRole("button", { name: "Purchase" }));
    await screen.findByText("Failed to create checkout session: declined");

    fireEvent.change(accountType, { target: { value: "user" } });
    expect(points(card("Starter"))).not.toContain("Team collaboration");
    fireEvent.click(within(card("Starter")).getByRole("button", { name: "Purchase" }));
    await waitFor(() =>
      expect(bridge.calls.filter((c) => c.operation === "CreateCheckoutSession").map((c) => c.args)).toEqual([
        ["plan-5t", "organization", "org-film"],
        ["plan-500g", "user", "org-film"],
      ]),
    );
  });
});

describe("billing return views", () => {
  it.each([
    ["?success=true", "Payment Successful!", ["Your storage credits have been added to your account.", "You can now upload files to your projects using the new storage quota."], "Go to Dashboard", "/dashboard"],
    ["?canceled=true", "Payment Cancelled", ["Your payment was cancelled. No charges were made.", "You can return to the plans below to complete your purchase when you're ready."], "View Plans Again", "/dashboard/billing"],
    ["?success=true&canceled=true", "Payment Successful!", [], "Go to Dashboard", "/dashboard"],
  ])("%s shows %s", async (search, title, texts, link, target) => {
    billingBridge();
    renderApp(`/dashboard/billing${search}`);
    expect((await screen.findByRole("heading", { level: 1 })).textContent).toBe(title);
    for (const text of texts) expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByRole("link", { name: link }).getAttribute("href")).toBe(target);
    expect(screen.queryByRole("article")).toBeNull();
  });

  it("leads from the cancelled view back to the plans, and ignores a query that is not true", async () => {
    billingBridge();
    renderApp("/dashboard/billing?canceled=true&success=yes");
    fireEvent.click(await screen.findByRole("link", { name: "View Plans Again" }));
    await screen.findByRole("article", { name: "Studio" });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Billing & Storage");
  });
});

describe("billing storage quotas", () => {
  it("shows each card's state: used, loading, failed and nothing purchased, and refreshes every minute", async () => {
    vi.useFakeTimers();
    const bridge = billingBridge({
      "App.GetOrganizations": () => [
        ...organizations,
        { id: "org-new", name: "", created_at: "", updated_at: "" },
        { id: "org-full", name: "Marsh Archive", created_at: "", updated_at: "" },
      ],
      "App.GetPersonalQuota": () => ({ quota: { ...usedQuota, percentage_used: 80 } }),
      "App.GetOrganizationQuota": (id) => {
        if (id === "org-lab") return new Promise(() => {});
        if (id === "org-film") throw "quota service down";
        if (id === "org-new") return { quota: { ...emptyQuota, purchased: "0.0 B" } };
        return { quota: { purchased: "1 TB", used: "1.1 TB", remaining: "0 B", percentage_used: 112.5, can_upload: false } };
      },
    });
    renderApp("/dashboard/billing");
    await settle();

    const section = screen.getByRole("region", { name: "Storage Quotas" });
    expect(within(section).getByText("Monitor your storage usage across personal and organization accounts")).toBeTruthy();
    expect(within(section).getByText("Storage quotas for organizations you're a member of")).toBeTruthy();

    const personal = within(section).getByRole("region", { name: "Personal Account" });
    expect(within(personal).getByText("Storage quota and usage information")).toBeTruthy();
    expect(within(personal).getByText("Storage Used")).toBeTruthy();
    expect(within(personal).getByText("1.2 TB of 5 TB")).toBeTruthy();
    expect(within(personal).getByRole("progressbar").getAttribute("aria-valuenow")).toBe("80");
    expect(within(personal).getByText("80.0% used")).toBeTruthy();
    expect(within(personal).getByText("3.8 TB remaining")).toBeTruthy();
    expect(within(personal).getByText("Upload Status")).toBeTruthy();
    expect(within(personal).getByText("Can Upload").className).toContain("yellow");
    expect(within(personal).getByText("Used").nextElementSibling?.textContent).toBe("1.2 TB");
    expect(within(personal).getByText("Available").nextElementSibling?.textContent).toBe("3.8 TB");

    expect(within(section).getByRole("region", { name: "Harbor Lab" }).textContent).toContain("Loading quota...");
    expect(within(section).getByRole("region", { name: "Fen Films" }).textContent).toContain("Unable to load quota");

    const unnamed = within(section).getByRole("region", { name: "Unknown Organization" });
    expect(within(unnamed).getByText("No storage quota purchased yet")).toBeTruthy();
    expect(within(unnamed).getByText("No Storage Quota")).toBeTruthy();
    expect(within(unnamed).getByText("Purchase storage credits to start uploading files")).toBeTruthy();
    expect(within(unnamed).getByText("Cannot Upload").className).toContain("red");
    expect(within(unnamed).queryByRole("progressbar")).toBeNull();

    const full = within(section).getByRole("region", { name: "Marsh Archive" });
    expect(within(full).getByRole("progressbar").getAttribute("aria-valuenow")).toBe("100");
    expect(within(full).getByText("112.5% used")).toBeTruthy();
    expect(within(full).getByText("Quota Full").className).toContain("red");

    const personalCalls = () => bridge.calls.filter((c) => c.operation === "GetPersonalQuota").length;
    const before = personalCalls();
    await advance(60_000);
    expect(personalCalls()).toBe(before + 1);
  });

  it("says so when the user belongs to no organization", async () => {
    billingBridge({ "App.GetOrganizations": () => [] });
    renderApp("/dashboard/billing");
    await screen.findByText("You're not a member of any organizations");
    expect(screen.getByText("Create or join an organization to see organization quotas")).toBeTruthy();
    expect(screen.queryByText("Organization Accounts")).toBeNull();
    expect(within(screen.getByRole("region", { name: "Personal Account" })).getByText("1.2 TB of 5 TB")).toBeTruthy();
  });
});
