// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import "../test/dom_cleanup";
import { installBridge } from "../test/fake_bridge";
import { renderApp } from "../test/render_app";

function loginButton() {
  return screen.getByRole("button", { name: /Loading|Check your browser|Log in with Device Flow|Initializing/ });
}

describe("landing page", () => {
  it("shows the product and leads to the sign-in screen without calling anything", async () => {
    const bridge = installBridge({ "App.IsLoggedIn": () => false });
    renderApp("/");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Tarnwick");
    expect(screen.getByText("Lightning-fast file transfers")).toBeTruthy();
    expect(screen.getByText('New to Tarnwick? Clicking "Login" will guide you through creating your account.')).toBeTruthy();
    expect(screen.getByRole("img", { name: "Tarnwick" }).getAttribute("src")).toBe("images/tarnwick-nobagrund.png");
    expect(bridge.calls).toEqual([]);
    fireEvent.click(screen.getByRole("link", { name: "Login" }));
    await screen.findByText("Welcome to Tarnwick");
  });

  it("answers an unknown route with 404", () => {
    renderApp("/nowhere");
    expect(screen.getByText("404")).toBeTruthy();
    expect(screen.getByText("This page could not be found.")).toBeTruthy();
  });
});

describe("sign-in screen", () => {
  it("outside the program it never calls the backend and waits at Initializing...", () => {
    const bridge = installBridge({ "App.IsLoggedIn": () => false, "App.DeviceLogin": () => "CODE" }, { mark: false });
    renderApp("/login");
    const button = loginButton();
    expect(button.textContent).toBe("Initializing...");
    expect(button).toHaveProperty("disabled", true);
    expect(screen.getByRole("alert").textContent).toBe("Failed to initialize runtime");
    expect(bridge.calls).toEqual([]);
  });

  it("shows the code, stays put after auth:failed, and leads on after auth:success", async () => {
    let signedIn = false;
    const bridge = installBridge({ "App.IsLoggedIn": () => signedIn, "App.DeviceLogin": () => "WDJB-MJHT" });
    renderApp("/login");
    await waitFor(() => expect(loginButton().textContent).toBe("Log in with Device Flow"));
    fireEvent.click(loginButton());

    await screen.findByText("WDJB-MJHT");
    expect(screen.getByText("Please check your browser for the code:")).toBeTruthy();
    expect(screen.getByText("A browser window should have opened automatically.")).toBeTruthy();
    await waitFor(() => expect(loginButton().textContent).toBe("Check your browser"));
    expect(loginButton()).toHaveProperty("disabled", true);

    act(() => bridge.emit("auth:failed", { error: "access_denied" }));
    await waitFor(() => expect(bridge.calls.filter((c) => c.operation === "IsLoggedIn").length).toBe(3));
    expect(loginButton().textContent).toBe("Check your browser");

    signedIn = true;
    act(() => bridge.emit("auth:success", null));
    await screen.findByRole("heading", { name: "Welcome to your Dashboard" });
  });

  it("shows a failed start in the red box and keeps the button usable", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    installBridge({
      "App.IsLoggedIn": () => false,
      "App.DeviceLogin": () => {
        throw "failed to start device flow: identity provider unreachable";
      },
    });
    renderApp("/login");
    await waitFor(() => expect(loginButton().textContent).toBe("Log in with Device Flow"));
    fireEvent.click(loginButton());
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe("failed to start device flow: identity provider unreachable"),
    );
    expect(loginButton()).toHaveProperty("disabled", false);
  });

  it("leaves for the dashboard when already signed in", async () => {
    installBridge({ "App.IsLoggedIn": () => true });
    renderApp("/login");
    await screen.findByRole("heading", { name: "Welcome to your Dashboard" });
  });
});

describe("dashboard guard", () => {
  it("shows Loading... while the status is fetched, then the sign-in screen when signed out", async () => {
    let answer!: (signedIn: boolean) => void;
    installBridge({ "App.IsLoggedIn": () => new Promise<boolean>((resolve) => (answer = resolve)) });
    renderApp("/dashboard");
    expect(screen.getByText("Loading...")).toBeTruthy();
    act(() => answer(false));
    await screen.findByText("Welcome to Tarnwick");
  });

  it("sends the user back to the sign-in screen on auth:logout", async () => {
    let signedIn = true;
    const bridge = installBridge({ "App.IsLoggedIn": () => signedIn });
    renderApp("/dashboard");
    await screen.findByRole("heading", { name: "Welcome to your Dashboard" });
    signedIn = false;
    act(() => bridge.emit("auth:logout", null));
    await screen.findByText("Welcome to Tarnwick");
  });

  it("sends the user back to the sign-in screen with the reason on auth:expired, until a new sign-in", async () => {
    let signedIn = true;
    const bridge = installBridge({ "App.IsLoggedIn": () => signedIn, "App.DeviceLogin": () => "KLMN-PQRS" });
    renderApp("/dashboard");
    await screen.findByRole("heading", { name: "Welcome to your Dashboard" });
    signedIn = false;
    act(() => bridge.emit("auth:expired", true));
    await screen.findByText("Welcome to Tarnwick");
    expect(screen.getByRole("alert").textContent).toBe("Your session has expired. Please sign in again.");

    await waitFor(() => expect(loginButton().textContent).toBe("Log in with Device Flow"));
    fireEvent.click(loginButton());
    await screen.findByText("KLMN-PQRS");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("guards every route under /dashboard, before the bridge is ready too", async () => {
    renderApp("/dashboard/upload");
    await screen.findByText("Welcome to Tarnwick");
  });
});
