// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import "../test/dom_cleanup";
import { installBridge } from "../test/fake_bridge";
import { call, failureMessage, subscribe } from "./runtime";
import type { BoundObjectName } from "./types";

describe("call", () => {
  it("fails at once without the bridge, naming the operation", async () => {
    await expect(call("App", "IsLoggedIn")).rejects.toThrow(
      "[SafeRuntime] Cannot call App.IsLoggedIn: runtime not available",
    );
  });

  it("never reaches a bridge object that lacks the shell's mark", async () => {
    const bridge = installBridge({ "App.IsLoggedIn": () => true }, { mark: false });
    await expect(call("App", "IsLoggedIn")).rejects.toThrow("[SafeRuntime] Cannot call");
    expect(bridge.calls).toEqual([]);
  });

  it("passes the arguments and the result through", async () => {
    const bridge = installBridge({ "ProjectAPI.GetProjectFolder": (project, folder) => ({ id: folder, project }) });
    await expect(call("ProjectAPI", "GetProjectFolder", "p1", "f1")).resolves.toEqual({ id: "f1", project: "p1" });
    expect(bridge.calls).toEqual([{ object: "ProjectAPI", operation: "GetProjectFolder", args: ["p1", "f1"] }]);
  });

  it("passes a rejection on unchanged and writes it to the console", async () => {
    installBridge({
      "App.GetProjects": () => {
        throw "not logged in";
      },
    });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const failure = await call("App", "GetProjects").catch((reason: unknown) => reason);
    expect(failure).toBe("not logged in");
    expect(failureMessage(failure)).toBe("not logged in");
    expect(logged).toHaveBeenCalledWith(expect.stringContaining("App.GetProjects"), "not logged in");
  });

  // The bridge and its objects are plain objects: what they inherit (toString, constructor) is no
  // object or operation of the program.
  it.each([
    ["an operation the shell did not bind", "App", "StartUpload", "operation not bound"],
    ["what a bound object inherits", "App", "toString", "operation not bound"],
    ["an object the shell did not bind", "Billing", "GetPlans", "object not bound"],
    ["what the bridge inherits", "constructor", "call", "object not bound"],
  ])("refuses %s at once, naming it", async (_what, object, operation, why) => {
    const bridge = installBridge({ "App.IsLoggedIn": () => true });
    await expect(call(object as BoundObjectName, operation)).rejects.toThrow(
      `[SafeRuntime] Cannot call ${object}.${operation}: ${why}`,
    );
    expect(bridge.calls).toEqual([]);
  });
});

describe("subscribe", () => {
  it("warns and does nothing without the bridge", () => {
    const warned = vi.spyOn(console, "warn").mockImplementation(() => {});
    const unsubscribe = subscribe("auth:success", () => {});
    expect(warned).toHaveBeenCalledWith(expect.stringContaining("auth:success"));
    expect(() => unsubscribe()).not.toThrow();
  });

  it("delivers every occurrence until unsubscribed", () => {
    const bridge = installBridge();
    const seen: unknown[] = [];
    const unsubscribe = subscribe("upload:progress", (payload) => seen.push(payload));
    bridge.emit("upload:progress", { bytesTransferred: 1 });
    bridge.emit("upload:progress", { bytesTransferred: 2 });
    unsubscribe();
    bridge.emit("upload:progress", { bytesTransferred: 3 });
    expect(seen).toEqual([{ bytesTransferred: 1 }, { bytesTransferred: 2 }]);
    expect(bridge.listenerCount("upload:progress")).toBe(0);
  });
});
