// @vitest-environment jsdom
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ProjectFolder } from "../bridge/records";
import "../test/dom_cleanup";
import { installBridge } from "../test/fake_bridge";
import { renderApp } from "../test/render_app";

const noFolderDialog = "the browser bridge has no folder dialog; type the folder's path instead";

const roomyQuota = {
  quota: { purchased: "100 GB", used: "1 GB", remaining: "99 GB", percentage_used: 1, can_upload: true },
  billable_storage: { bytes: 0, formatted: "0 B", records_count: 0 },
  settings: { free_storage_days: 14, grace_period_days: 7 },
  account_type: "personal",
  recent_purchases: [],
};

function folder(id: string, path: string, parent?: string): ProjectFolder {
  return {
    id,
    project_id: "p1",
    parent_folder_id: parent,
    name: path.split(".").at(-1)!,
    path,
    depth: path.split(".").length - 1,
    size_bytes: 2048,
    object_count: 3,
    created_at: "",
    updated_at: "",
  };
}

// Clients / ACME / {My_Photos_2024, raw}, and Archive, at the project's top.
const tree: Record<string, ProjectFolder[]> = {
  "": [folder("f-clients", "Clients"), folder("f-archive", "Archive")],
  "f-clients": [folder("f-acme", "Clients.ACME", "f-clients")],
  "f-acme": [folder("f-photos", "Clients.ACME.My_Photos_2024", "f-acme"), folder("f-raw", "Clients.ACME.raw", "f-acme")],
};
const byId = new Map(Object.values(tree).flat().map((entry) => [entry.id, entry]));

function typePath(path: string) {
  fireEvent.change(screen.getByRole("textbox", { name: "Folder path" }), { target: { value: path } });
  fireEvent.click(screen.getByRole("button", { name: "Use path" }));
}

async function chooseProject(id: string) {
  const project = await screen.findByLabelText("Project");
  await waitFor(() => expect(project).toHaveProperty("disabled", false));
  await waitFor(() => expect(within(project).getAllByRole("option").length).toBeGreaterThan(1));
  fireEvent.change(project, { target: { value: id } });
}

// The folder dialog of the program is missing on the browser bridge: the typed path takes its place.
function openTypedPath() {
  fireEvent.click(screen.getByRole("button", { name: "Select Files/Folders" }));
  return screen.findByRole("textbox", { name: "Folder path" });
}

function startUploadCalls(bridge: ReturnType<typeof installBridge>) {
  return bridge.calls.filter((c) => c.operation === "StartUpload").map((c) => c.args);
}

describe("upload screen", () => {
  // Notifications outlive the page that showed them; each test reads only its own.
  afterEach(() => {
    toast.dismiss();
  });

  it("uploads into the top of a project without folders, with an empty subfolder path", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = installBridge({
      "App.IsLoggedIn": () => true,
      "ProjectAPI.GetProjects": () => [
        { id: "p1", project_name: "Demo Photos" },
        { id: "p2", project_name: "Demo Team Docs" },
        { project_name: "Without an id" }, // the program leaves an empty id out
      ],
      "App.GetPersonalQuota": () => roomyQuota,
      "App.GetProjectFoldersByParent": () => [],
      "App.OpenDirectory": () => {
        throw noFolderDialog;
      },
      "App.CountFilesInDirectory": (path) =>
        path === "/home/ann/shoot" ? { total_files: 3, total_size: 1536 } : { total_files: 0, total_size: 0, error: "no such folder" },
      "App.StartUpload": () => null,
    });
    const { transfers } = renderApp("/dashboard/upload");
    await screen.findByRole("heading", { name: "Upload Files to Project" });
    expect(screen.getByRole("link", { name: "support@tarnwick.app" }).getAttribute("href")).toBe("mailto:support@tarnwick.app");

    const start = screen.getByRole("button", { name: "Start Upload" });
    expect(screen.getByRole("button", { name: "Select Files/Folders" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Browse" })).toHaveProperty("disabled", true);
    await chooseProject("p2");
    const project = screen.getByLabelText("Project");
    expect(within(project).getAllByRole("option").map((option) => option.textContent)).toEqual([
      "Select a project",
      "Demo Photos",
      "Demo Team Docs",
    ]);

    await screen.findByText("Root folder automatically selected as there are no folders in this project");
    expect(screen.getByLabelText("Destination Path")).toHaveProperty("value", "Root (no folders exist)");
    expect(screen.getByText("No folders exist in this project. Files will be uploaded to the root.")).toBeTruthy();
    const browse = screen.getByRole("button", { name: "Browse" });
    expect(browse).toHaveProperty("disabled", true);
    expect(browse.getAttribute("title")).toBe("No folders exist in this project");
    expect(bridge.calls.filter((c) => c.operation === "GetProjectFoldersByParent").map((c) => c.args)).toEqual([["p2", ""]]);

    // A wrong path shows the backend's error and cannot start.
    await openTypedPath();
    expect(screen.getByText(noFolderDialog)).toBeTruthy();
    typePath("/home/ann/elsewhere");
    await screen.findByRole("button", { name: "Error: no such folder" });
    expect(start).toHaveProperty("disabled", true);

    typePath(" /home/ann/shoot ");
    await screen.findByRole("button", { name: "3 files selected (1.5 KB)" });
    expect(screen.getByText("Selected items:")).toBeTruthy();
    expect(screen.getByText("Contains 3 files(1.5 KB total)")).toBeTruthy();
    expect(bridge.calls.filter((c) => c.operation === "CountFilesInDirectory").map((c) => c.args)).toEqual([
      ["/home/ann/elsewhere"],
      ["/home/ann/shoot"],
    ]);

    await waitFor(() => expect(start).toHaveProperty("disabled", false));
    fireEvent.click(start);
    await screen.findByText("Upload started! Check the progress indicator at the top.");
    expect(transfers.getLists().uploads).toMatchObject([
      { sourcePath: "/home/ann/shoot", projectId: "p2", projectName: "Demo Team Docs", totalFiles: 3, actualTotalSize: 1536 },
    ]);
    // What went out stays in view for a moment but cannot go out twice.
    expect(start).toHaveProperty("disabled", true);
    expect(screen.getByText("Selected items:")).toBeTruthy();
    // The upload list starts it a moment later.
    await waitFor(() => expect(startUploadCalls(bridge)).toEqual([["/home/ann/shoot", "p2", ""]]));
    // Then the form is ready for the next upload; the project and destination stay.
    await waitFor(() => expect(screen.queryByText("Selected items:")).toBeNull(), { timeout: 4000 });
    expect(screen.getByRole("button", { name: "Select Files/Folders" })).toBeTruthy();
    expect(start).toHaveProperty("disabled", true);
    expect(screen.getByLabelText("Destination Path")).toHaveProperty("value", "Root (no folders exist)");
    expect(startUploadCalls(bridge)).toHaveLength(1);
  }, 15_000); // the form keeps the handed-over upload in view for 3 s

  it("shows the label of a folder with special characters and accepts it unchanged only when asked", async () => {
    const bridge = installBridge({
      "App.IsLoggedIn": () => true,
      "ProjectAPI.GetProjects": () => [{ id: "p1", project_name: "Demo Photos" }],
      "App.GetPersonalQuota": () => roomyQuota,
      "App.GetProjectFoldersByParent": () => [],
      "App.OpenDirectory": () => "/home/ann/My Photos (2024)",
      "App.CountFilesInDirectory": () => ({ total_files: 2, total_size: 4096 }),
    });
    renderApp("/dashboard/upload");
    await chooseProject("p1");
    const source = screen.getByRole("button", { name: "Select Files/Folders" });

    fireEvent.click(source);
    let dialog = await screen.findByRole("dialog", { name: "Folder Names Will Be Renamed" });
    expect(
      within(dialog).getByText(
        "The selected folder contains special characters that will be replaced with underscores for compatibility.",
      ),
    ).toBeTruthy();
    expect(within(dialog).getByText("My Photos (2024) → My_Photos_2024")).toBeTruthy();
    expect(within(dialog).getByText("This ensures consistent naming across the storage system and database.")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("button", { name: "Select Files/Folders" })).toBeTruthy();
    expect(bridge.calls.some((c) => c.operation === "CountFilesInDirectory")).toBe(false);

    fireEvent.click(source);
    dialog = await screen.findByRole("dialog", { name: "Folder Names Will Be Renamed" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Rename and Continue" }));
    await screen.findByText("Folders will be automatically renamed during upload");
    await screen.findByRole("button", { name: "2 files selected (4 KB)" });
    // The backend renames: the page passes the path as chosen.
    expect(bridge.calls.filter((c) => c.operation === "CountFilesInDirectory").map((c) => c.args)).toEqual([
      ["/home/ann/My Photos (2024)"],
    ]);
    expect(screen.getByText("/home/ann/My Photos (2024)")).toBeTruthy();
  });

  it("browses to a folder, warns when it holds a folder of the source's label, and uploads into it", async () => {
    const bridge = installBridge({
      "App.IsLoggedIn": () => true,
      "ProjectAPI.GetProjects": () => [{ id: "p1", project_name: "Demo Photos" }],
      "App.GetPersonalQuota": () => roomyQuota,
      "App.GetProjectFoldersByParent": (_project, parent) => tree[parent as string] ?? [],
      "App.GetProjectRootFolder": () => ({ ...folder("root", ""), name: "Root" }),
      "App.GetProjectFolder": (_project, id) => byId.get(id as string),
      "App.OpenDirectory": () => "/home/ann/My Photos (2024)",
      "App.CountFilesInDirectory": () => ({ total_files: 5, total_size: 10_240 }),
      "App.StartUpload": () => null,
    });
    const { transfers } = renderApp("/dashboard/upload");
    await chooseProject("p1");
    const destination = screen.getByLabelText("Destination Path");
    expect(destination.getAttribute("placeholder")).toBe("Checking folders...");
    const browse = await screen.findByRole("button", { name: "Browse" });
    await waitFor(() => expect(browse).toHaveProperty("disabled", false));
    expect(destination).toHaveProperty("value", "");
    expect(destination.getAttribute("placeholder")).toBe("Select destination folder");
    expect(browse.getAttribute("title")).toBe("Browse folders");

    fireEvent.click(browse);
    const dialog = await screen.findByRole("dialog", { name: "Select Destination Folder" });
    const crumbs = within(dialog).getByRole("navigation", { name: "Breadcrumb" });
    const row = (name: string) => within(dialog).getByRole("row", { name: new RegExp(`^${name} `) });
    await within(dialog).findByText("Clients");
    expect(within(dialog).getAllByRole("columnheader").map((cell) => cell.textContent)).toEqual([
      "Name",
      "Type",
      "Items",
      "Size",
      "Actions",
    ]);
    expect(within(row("Clients")).getAllByRole("cell").map((cell) => cell.textContent)).toEqual([
      "Clients",
      "Folder",
      "3",
      "2 KB",
      "Select",
    ]);
    expect(within(dialog).queryByRole("button", { name: "Up" })).toBeNull();

    // Down by rows, back by a crumb and by "Up".
    fireEvent.click(row("Clients"));
    fireEvent.click(await within(dialog).findByRole("row", { name: /^ACME / }));
    await within(dialog).findByText("My_Photos_2024");
    expect(within(crumbs).getAllByRole("button").map((button) => button.textContent)).toEqual(["Root", "Clients", "ACME", "Up"]);
    fireEvent.click(within(crumbs).getByRole("button", { name: "Clients" }));
    await within(dialog).findByRole("row", { name: /^ACME / });
    fireEvent.click(within(crumbs).getByRole("button", { name: "Up" }));
    await within(dialog).findByRole("row", { name: /^Archive / });
    expect(within(crumbs).queryByRole("button", { name: "Up" })).toBeNull();
    fireEvent.click(row("Clients"));

    // A row's own "Select" chooses that folder without opening it.
    fireEvent.click(within(await within(dialog).findByRole("row", { name: /^ACME / })).getByRole("button", { name: "Select" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(destination).toHaveProperty("value", "Clients / ACME");
    expect(bridge.calls.filter((c) => c.operation === "GetProjectFoldersByParent").map((c) => c.args)).toContainEqual([
      "p1",
      "f-acme",
    ]);

    fireEvent.click(screen.getByRole("button", { name: "Select Files/Folders" }));
    fireEvent.click(await screen.findByRole("button", { name: "Rename and Continue" }));
    await screen.findByRole("button", { name: "5 files selected (10 KB)" });

    const start = screen.getByRole("button", { name: "Start Upload" });
    fireEvent.click(start);
    let clash = await screen.findByRole("dialog", { name: "Folder Already Exists" });
    expect(
      within(clash).getByText("A folder named My Photos (2024) already exists in this location. Existing files will be overwritten."),
    ).toBeTruthy();
    expect(within(clash).getByText("If you don't want files to be overwritten, please rename your folder before uploading.")).toBeTruthy();
    fireEvent.click(within(clash).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(transfers.getLists().uploads).toEqual([]);

    fireEvent.click(start);
    clash = await screen.findByRole("dialog", { name: "Folder Already Exists" });
    fireEvent.click(within(clash).getByRole("button", { name: "Continue Upload" }));
    await screen.findByText("Upload started! Check the progress indicator at the top.");
    expect(transfers.getLists().uploads).toMatchObject([{ sourcePath: "/home/ann/My Photos (2024)", totalFiles: 5 }]);
    await waitFor(() =>
      expect(startUploadCalls(bridge)).toEqual([["/home/ann/My Photos (2024)", "p1", "Clients/ACME"]]),
    );
  });

  it("chooses the folder shown, and the top by itself once the top has no folders left", async () => {
    let topFolders = tree[""];
    installBridge({
      "App.IsLoggedIn": () => true,
      "ProjectAPI.GetProjects": () => [{ id: "p1", project_name: "Demo Photos" }],
      "App.GetPersonalQuota": () => roomyQuota,
      "App.GetProjectFoldersByParent": (_project, parent) => (parent === "" ? topFolders : (tree[parent as string] ?? [])),
      "App.GetProjectRootFolder": () => ({ ...folder("root", ""), name: "Root" }),
      "App.GetProjectFolder": (_project, id) => byId.get(id as string),
    });
    renderApp("/dashboard/upload");
    await chooseProject("p1");
    const browse = await screen.findByRole("button", { name: "Browse" });
    await waitFor(() => expect(browse).toHaveProperty("disabled", false));
    const destination = screen.getByLabelText("Destination Path");

    fireEvent.click(browse);
    let dialog = await screen.findByRole("dialog", { name: "Select Destination Folder" });
    fireEvent.click(await within(dialog).findByRole("row", { name: /^Clients / }));
    await within(dialog).findByRole("row", { name: /^ACME / });
    fireEvent.click(within(dialog).getByRole("button", { name: "Select This Folder" }));
    await waitFor(() => expect(destination).toHaveProperty("value", "Clients"));
    expect(screen.queryByRole("dialog")).toBeNull();

    fireEvent.click(browse);
    dialog = await screen.findByRole("dialog", { name: "Select Destination Folder" });
    await within(dialog).findByRole("row", { name: /^Archive / });
    fireEvent.click(within(dialog).getByRole("button", { name: "Select This Folder" }));
    await waitFor(() => expect(destination).toHaveProperty("value", "Root"));

    // Cancel keeps what was chosen.
    fireEvent.click(browse);
    dialog = await screen.findByRole("dialog", { name: "Select Destination Folder" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(destination).toHaveProperty("value", "Root");

    topFolders = [];
    fireEvent.click(browse);
    await waitFor(() => expect(destination).toHaveProperty("value", "Root (no folders exist)"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("refuses an upload larger than the remaining quota and offers to buy storage", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = installBridge({
      "App.IsLoggedIn": () => true,
      "ProjectAPI.GetProjects": () => [{ id: "p1", project_name: "Demo Photos" }],
      "App.GetPersonalQuota": () => ({
        ...roomyQuota,
        quota: { purchased: "3 GB", used: "1.5 GB", remaining: "1.5 GB", percentage_used: 50, can_upload: true },
      }),
      "App.GetProjectFoldersByParent": () => [],
      "App.OpenDirectory": () => "/home/ann/shoot",
      "App.CountFilesInDirectory": () => ({ total_files: 4, total_size: 1_610_612_737 }),
      "App.StartUpload": () => null,
    });
    const { transfers } = renderApp("/dashboard/upload");
    await chooseProject("p1");
    await screen.findByText("Root folder automatically selected as there are no folders in this project");
    fireEvent.click(screen.getByRole("button", { name: "Select Files/Folders" }));
    await screen.findByRole("button", { name: "4 files selected (1.5 GB)" });

    const start = screen.getByRole("button", { name: "Start Upload" });
    fireEvent.click(start);
    const message = "Insufficient storage quota. You need 1.50 GB but only have 1.5 GB available.";
    expect((await screen.findByRole("alert")).textContent).toBe(message);
    expect(start).toHaveProperty("disabled", true);
    expect(await screen.findByText("Insufficient storage quota")).toBeTruthy();
    expect(screen.getAllByText(message)).toHaveLength(2); // on the screen and in the notification
    expect(transfers.getLists().uploads).toEqual([]);

    // The refusal stays while the screen does, even with a smaller source.
    fireEvent.click(screen.getByRole("button", { name: "4 files selected (1.5 GB)" }));
    await waitFor(() => expect(bridge.calls.filter((c) => c.operation === "CountFilesInDirectory")).toHaveLength(2));
    expect(start).toHaveProperty("disabled", true);

    fireEvent.click(screen.getByRole("button", { name: "Buy Storage" }));
    await waitFor(() => expect(screen.queryByRole("heading", { name: "Upload Files to Project" })).toBeNull());
    expect(startUploadCalls(bridge)).toEqual([]);
  });

  it("asks an organization project's quota at the start and warns when the upload nearly fills it", async () => {
    const bridge = installBridge({
      "App.IsLoggedIn": () => true,
      "ProjectAPI.GetProjects": () => [{ id: "p3", project_name: "", organization_id: "o1" }],
      // The personal quota is full; the organization's is what counts for this project.
      "App.GetPersonalQuota": () => ({
        ...roomyQuota,
        quota: { purchased: "1 GB", used: "1 GB", remaining: "0 B", percentage_used: 100, can_upload: false },
      }),
      "App.GetOrganizationQuota": () => ({
        quota: { purchased: "3 GB", used: "1.5 GB", remaining: "1.5 GB", percentage_used: 50, can_upload: true },
        settings: { billable_storage: { bytes: 0, formatted: "0 B", records_count: 0 }, account_type: "organization" },
        recent_purchases: [],
      }),
      "App.GetProjectFoldersByParent": () => [],
      "App.OpenDirectory": () => "/home/ann/shoot",
      "App.CountFilesInDirectory": () => ({ total_files: 4, total_size: 1_610_612_736 }),
      "App.StartUpload": () => null,
    });
    const { transfers } = renderApp("/dashboard/upload");
    await chooseProject("p3");
    await screen.findByText("Root folder automatically selected as there are no folders in this project");
    fireEvent.click(screen.getByRole("button", { name: "Select Files/Folders" }));
    await screen.findByRole("button", { name: "4 files selected (1.5 GB)" });

    fireEvent.click(screen.getByRole("button", { name: "Start Upload" }));
    expect((await screen.findByRole("status")).textContent).toBe("This upload will use 100.0% of your storage quota.");
    await screen.findByText("Upload started! Check the progress indicator at the top.");
    expect(bridge.calls.filter((c) => c.operation === "GetOrganizationQuota").map((c) => c.args)).toEqual([["o1"]]);
    expect(transfers.getLists().uploads).toMatchObject([{ projectId: "p3", projectName: "Unknown Project" }]);
  });
});
