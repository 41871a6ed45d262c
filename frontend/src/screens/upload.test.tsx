// @vitest-environment jsdom
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import "../test/dom_cleanup";
import { installBridge } from "../test/fake_bridge";
import { renderApp } from "../test/render_app";

const noFolderDialog = "the browser bridge has no folder dialog; type the folder's path instead";

describe("upload screen", () => {
  it("analyses a typed path and hands the upload to the upload list for the project's top", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = installBridge({
      "App.IsLoggedIn": () => true,
      "ProjectAPI.GetProjects": () => [
        { id: "p1", project_name: "Demo Photos" },
        { id: "p2", project_name: "Demo Team Docs" },
        { project_name: "Without an id" }, // the program leaves an empty id out
      ],
      "App.OpenDirectory": () => {
        throw noFolderDialog;
      },
      "App.CountFilesInDirectory": (path) =>
        path === "/home/ann/shoot" ? { total_files: 3, total_size: 1536 } : { total_files: 0, total_size: 0, error: "no such folder" },
      "App.StartUpload": () => null,
    });
    const { transfers } = renderApp("/dashboard");
    fireEvent.click(await screen.findByRole("link", { name: "Upload Files" }));
    await screen.findByRole("heading", { name: "Upload Files to Project" });

    const source = screen.getByRole("button", { name: "Select Files/Folders" });
    const start = screen.getByRole("button", { name: "Start Upload" });
    expect(source).toHaveProperty("disabled", true);
    const project = screen.getByLabelText("Project");
    await waitFor(() => expect(within(project).getByRole("option", { name: "Demo Team Docs" })).toBeTruthy());
    expect(within(project).getAllByRole("option").map((option) => option.textContent)).toEqual([
      "Select a project",
      "Demo Photos",
      "Demo Team Docs",
    ]);
    fireEvent.change(project, { target: { value: "p2" } });
    expect(screen.getByLabelText("Destination Path")).toHaveProperty("value", "Root");
    expect(screen.getByRole("button", { name: "Browse" })).toHaveProperty("disabled", true);

    // No folder dialog: the path is typed. A wrong one shows the backend's error and cannot start.
    fireEvent.click(source);
    const typed = await screen.findByRole("textbox", { name: "Folder path" });
    expect(screen.getByText(noFolderDialog)).toBeTruthy();
    fireEvent.change(typed, { target: { value: "/home/ann/elsewhere" } });
    fireEvent.click(screen.getByRole("button", { name: "Use path" }));
    await screen.findByRole("button", { name: "Error: no such folder" });
    expect(start).toHaveProperty("disabled", true);

    fireEvent.change(typed, { target: { value: " /home/ann/shoot " } });
    fireEvent.click(screen.getByRole("button", { name: "Use path" }));
    await screen.findByRole("button", { name: "3 files selected (1.5 KB)" });
    expect(screen.getByText("Selected items:")).toBeTruthy();
    expect(screen.getByText("Contains 3 files(1.5 KB total)")).toBeTruthy();
    expect(bridge.calls.filter((c) => c.operation === "CountFilesInDirectory").map((c) => c.args)).toEqual([
      ["/home/ann/elsewhere"],
      ["/home/ann/shoot"],
    ]);

    fireEvent.click(start);
    expect(transfers.getLists().uploads).toMatchObject([
      { sourcePath: "/home/ann/shoot", projectId: "p2", projectName: "Demo Team Docs", totalFiles: 3, actualTotalSize: 1536 },
    ]);
    await screen.findByText("Upload started! Check the progress indicator at the top.");
    expect(screen.getByRole("button", { name: "Select Files/Folders" })).toBeTruthy();
    expect(screen.queryByText("Selected items:")).toBeNull();
    expect(start).toHaveProperty("disabled", true);
    await waitFor(() =>
      expect(bridge.calls.find((c) => c.operation === "StartUpload")?.args).toEqual(["/home/ann/shoot", "p2", ""]),
    );
  });
});
