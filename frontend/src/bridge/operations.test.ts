// @vitest-environment jsdom
import { describe, expect, expectTypeOf, it } from "vitest";
import "../test/dom_cleanup";
import { installBridge } from "../test/fake_bridge";
import contractText from "./contract.json?raw";
import { App, operations, ProjectAPI } from "./operations";
import type { FileCountResult, Project, ProjectFolder, S3Credentials, S3FileListResponse, UpdateInfo } from "./records";
import type { BoundObjectName } from "./types";

// contract.json as the program wrote it. Its integer bounds are 64-bit, which JSON.parse would
// round to the nearest double (so a bound off by one would pass): they are read as bigint.
function readContract(text: string): unknown {
  const exactBounds = text.replace(/"(min|max)":\s*(-?\d+)/g, '"$1": "$2"');
  return JSON.parse(exactBounds, (key, value: unknown) =>
    (key === "min" || key === "max") && typeof value === "string" ? BigInt(value) : value,
  );
}

type UntypedCallers = Record<BoundObjectName, Record<string, (...args: unknown[]) => Promise<unknown>>>;

describe("operations", () => {
  it("describes every operation exactly as the program does", () => {
    expect(operations).toStrictEqual(readContract(contractText));
  });

  it("sends each operation to its own object, under its own name, with the arguments given", async () => {
    const table: Record<string, Record<string, { args: readonly { name: string }[] }>> = operations;
    const all = Object.entries(table).flatMap(([object, described]) =>
      Object.entries(described).map(([operation, { args }]) => ({
        object: object as BoundObjectName,
        operation,
        args: args.map((arg) => arg.name),
      })),
    );
    const bridge = installBridge(
      Object.fromEntries(all.map(({ object, operation }) => [`${object}.${operation}`, () => operation])),
    );
    const callers = { App, ProjectAPI } as unknown as UntypedCallers;
    for (const { object, operation, args } of all) {
      await expect(callers[object][operation](...args)).resolves.toBe(operation);
    }
    expect(bridge.calls).toEqual(all);
    expect(Object.keys(callers.App)).toEqual(Object.keys(operations.App));
    expect(Object.keys(callers.ProjectAPI)).toEqual(Object.keys(operations.ProjectAPI));
  });

  it("rejects at once, naming the operation, when the program does not bind it", async () => {
    const bridge = installBridge({ "App.IsLoggedIn": () => true });
    await expect(ProjectAPI.GetProjects()).rejects.toThrow(
      "[SafeRuntime] Cannot call ProjectAPI.GetProjects: operation not bound",
    );
    expect(bridge.calls).toEqual([]);
  });

  // Checked by the type checker (npx tsc --noEmit), which reads this file too.
  it("derives arguments and results from the kinds", () => {
    expectTypeOf(ProjectAPI.GetProjects).toEqualTypeOf<() => Promise<Project[]>>();
    expectTypeOf(App.GetS3Credentials).toEqualTypeOf<
      (projectID: string, durationSeconds: number) => Promise<S3Credentials>
    >();
    expectTypeOf(App.ListS3FilesWithCredentials).toEqualTypeOf<
      (
        projectID: string,
        folderPath: string,
        startAfter: string,
        credentials: S3Credentials | null,
      ) => Promise<S3FileListResponse>
    >();
    expectTypeOf(App.CreateProjectFolder).toEqualTypeOf<
      (projectID: string, name: string, parentFolderID: string | null) => Promise<ProjectFolder>
    >();
    expectTypeOf(App.CreateDownloadZip).toEqualTypeOf<(projectID: string, paths: readonly string[]) => Promise<void>>();
    expectTypeOf(App.CanDownloadFile).toEqualTypeOf<(size: number) => Promise<boolean>>();
    expectTypeOf(App.GetDiskSpaceSafetyMargin).toEqualTypeOf<() => Promise<number>>();
    expectTypeOf(App.CountFilesInDirectory).returns.resolves.toEqualTypeOf<FileCountResult>();
    expectTypeOf(App.CheckForUpdates).returns.resolves.toEqualTypeOf<UpdateInfo>();
    // @ts-expect-error: the program binds no App.GetProject
    expectTypeOf(App.GetProject);
    // @ts-expect-error: the lifetime is a number of seconds
    expectTypeOf(App.GetS3Credentials).toBeCallableWith("p1", "12h");
    // @ts-expect-error: the credentials are a whole record or null
    expectTypeOf(App.ListS3FilesWithCredentials).toBeCallableWith("p1", "", "", { expiration: "" });
  });
});
