// @vitest-environment jsdom
import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import "../test/dom_cleanup";
import { installBridge } from "../test/fake_bridge";
import { renderApp } from "../test/render_app";

const shoot = { sourcePath: "/home/ann/shoot", projectId: "p1", projectName: "Photos", totalFiles: 3, actualTotalSize: 4000 };

function setup() {
  const bridge = installBridge({ "App.IsLoggedIn": () => false, "App.StartUpload": () => null, "App.CancelUploadSession": () => null });
  const { transfers } = renderApp("/");
  return { bridge, transfers };
}

describe("upload panel", () => {
  it("is hidden while the list is empty and follows the list's events", () => {
    const { bridge, transfers } = setup();
    expect(screen.queryByText(/uploading/)).toBeNull();

    act(() => void transfers.addUpload(shoot, ""));
    expect(screen.getByText("3 files uploading")).toBeTruthy();

    act(() => {
      bridge.emit("upload:started", { projectId: "p1", uploadSessionId: "s1", totalBytes: 4000 });
      bridge.emit("upload:progress", {
        projectId: "p1", uploadSessionId: "s1", filename: "a.jpg", bytesTransferred: 1000, speed: 2048, etaSeconds: 90,
      });
    });
    expect(screen.getByText("25% complete")).toBeTruthy();
    expect(screen.getByText("2.0 KB/s")).toBeTruthy();
    expect(screen.getByText("2m left")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Show details" }));
    const row = screen.getByRole("listitem");
    expect(row.textContent).toContain("shoot");
    expect(row.textContent).toContain("→ Photos");
    expect(row.textContent).toContain("Uploading: a.jpg");
    expect(row.textContent).toContain("1000 B / 3.9 KB");

    act(() => bridge.emit("upload:progress", { projectId: "p1", uploadSessionId: "s1", filename: "verification", bytesTransferred: 4000 }));
    expect(within(row).getByText("Verifying upload integrity...")).toBeTruthy();

    act(() => bridge.emit("upload:complete", { projectId: "p1", uploadSessionId: "s1" }));
    expect(screen.getByText("1 completed")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Cancel All" })).toBeNull();
    expect(within(screen.getByRole("listitem")).queryByRole("button", { name: "Cancel upload" })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(screen.queryByText("1 completed")).toBeNull();
  });

  it("collapses to its summary and cancels from the detail list", async () => {
    const { bridge, transfers } = setup();
    act(() => void transfers.addUpload(shoot, ""));
    act(() => bridge.emit("upload:started", { projectId: "p1", uploadSessionId: "s1" }));

    fireEvent.click(screen.getByRole("button", { name: "Collapse" }));
    expect(screen.queryByText(/% complete/)).toBeNull();
    expect(screen.getByText("3 files uploading")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Expand" }));

    fireEvent.click(screen.getByRole("button", { name: "Show details" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Cancel upload" })));
    expect(bridge.calls.find((c) => c.operation === "CancelUploadSession")?.args).toEqual(["p1", "s1"]);
    expect(screen.getByRole("listitem").textContent).toContain("Upload cancelled by user");

    fireEvent.click(screen.getByRole("button", { name: "Remove from list" }));
    expect(screen.queryByRole("listitem")).toBeNull();
    expect(screen.queryByText("1 failed")).toBeNull();
  });
});

describe("download panel", () => {
  it("shows a ZIP being made and where a finished download went", () => {
    const { bridge, transfers } = setup();
    act(() => {
      transfers.addDownload({ sourcePath: "2 items", destinationPath: "Reports_download.zip", projectId: "p2", projectName: "Reports", type: "zip" });
    });
    expect(screen.getByText("1 download active")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show details" }));
    act(() => bridge.emit("download:started", { projectId: "p2", downloadSessionId: "d1", totalSize: 0, totalFiles: 2 }));
    const row = screen.getByRole("listitem");
    expect(row.textContent).toContain("from Reports");
    expect(row.textContent).toContain("Creating ZIP archive...");

    act(() => bridge.emit("download:complete", { projectId: "p2", downloadSessionId: "d1", destinationPath: "/home/ann/Downloads/download_1700000000.zip" }));
    expect(screen.getByRole("listitem").textContent).toContain("Saved to: download_1700000000.zip");
  });
});
