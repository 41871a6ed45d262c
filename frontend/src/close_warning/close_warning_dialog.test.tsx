// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import "../test/dom_cleanup";
import { installBridge } from "../test/fake_bridge";
import { renderApp } from "../test/render_app";

const refusedClose = { hasActiveTransfers: true, transferStatus: { activeUploads: 2, activeDownloads: 0 } };

function setup(answers: Parameters<typeof installBridge>[0] = {}) {
  const bridge = installBridge({ "App.IsLoggedIn": () => false, ...answers });
  const { transfers } = renderApp("/");
  return Object.assign(bridge, { transfers });
}

describe("close warning", () => {
  it("opens on a refused close with the counts and their lines", () => {
    const bridge = setup();
    act(() => bridge.emit("app:beforeClose", refusedClose));
    const dialog = screen.getByRole("dialog", { name: "Active transfers in progress" });
    expect(dialog.textContent).toContain("You have 2 uploads currently running.");
    expect(dialog.textContent).toContain("2 in progress");
    expect(dialog.textContent).toContain("Files are being uploaded to your projects");
    expect(dialog.textContent).not.toContain("Files are being downloaded from your projects");
    expect(dialog.textContent).toContain(
      "If you close the application now, these transfers will be interrupted and you'll need to restart them manually.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.calls.filter((c) => c.operation !== "IsLoggedIn")).toEqual([]);
  });

  it("counts the download list's active item, which the backend does not count", () => {
    const page = setup();
    act(() => {
      page.transfers.addDownload({
        sourcePath: "reports/q1.pdf", destinationPath: "/home/ann/Downloads/q1.pdf", projectId: "p1", projectName: "Reports", type: "direct",
      });
    });
    act(() => page.emit("app:beforeClose", { hasActiveTransfers: true, transferStatus: { activeUploads: 1, activeDownloads: 0 } }));
    expect(screen.getByRole("dialog").textContent).toContain("You have 1 upload and 1 download currently running.");
    expect(screen.getByRole("dialog").textContent).toContain("Files are being downloaded from your projects");
  });

  it("stays shut when the backend reports no active transfers", () => {
    const bridge = setup();
    act(() => bridge.emit("app:beforeClose", { hasActiveTransfers: false, transferStatus: { activeUploads: 0, activeDownloads: 0 } }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("runs in the background or closes anyway through the backend", async () => {
    const bridge = setup({ "App.MinimizeToTray": () => null, "App.ForceClose": () => null });
    act(() => bridge.emit("app:beforeClose", refusedClose));
    fireEvent.click(screen.getByRole("button", { name: "Run in background" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => bridge.emit("app:beforeClose", refusedClose));
    fireEvent.click(screen.getByRole("button", { name: "Close anyway" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.calls.map((c) => c.operation)).toEqual(["MinimizeToTray", "ForceClose"]);
  });

  it("writes a failed ForceClose to the console only", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = setup({
      "App.ForceClose": () => {
        throw "window already gone";
      },
    });
    act(() => bridge.emit("app:beforeClose", refusedClose));
    fireEvent.click(screen.getByRole("button", { name: "Close anyway" }));
    await waitFor(() => expect(logged).toHaveBeenCalledWith("Failed to force close application:", "window already gone"));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
