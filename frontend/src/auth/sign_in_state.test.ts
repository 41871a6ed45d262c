import { describe, expect, it } from "vitest";
import { SignInStore } from "./sign_in_state";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("SignInStore.startSignIn", () => {
  it("keeps the user code and is loading only while the flow starts", async () => {
    const login = deferred<string>();
    const store = new SignInStore(() => login.promise);
    const started = store.startSignIn();
    expect(store.getState()).toMatchObject({ isLoading: true, error: null, userCode: null });
    login.resolve("WDJB-MJHT");
    await expect(started).resolves.toBe(true);
    expect(store.getState()).toEqual({ isAuthenticated: false, userCode: "WDJB-MJHT", isLoading: false, error: null });
  });

  it.each([
    ["the shell's error text", "failed to start device flow: connection refused", "failed to start device flow: connection refused"],
    ["an Error's message", new Error("identity provider answered 500"), "identity provider answered 500"],
    ["an empty text", "", "Failed to login"],
    ["no message at all", undefined, "Failed to login"],
  ])("keeps %s as the error", async (_, reason, shown) => {
    const store = new SignInStore(() => Promise.reject(reason));
    await expect(store.startSignIn()).resolves.toBe(false);
    expect(store.getState()).toMatchObject({ isLoading: false, error: shown, userCode: null });
  });

  it("clears an earlier error when started again", async () => {
    let fail = true;
    const store = new SignInStore(() => (fail ? Promise.reject("boom") : Promise.resolve("CODE")));
    await store.startSignIn();
    fail = false;
    const again = store.startSignIn();
    expect(store.getState().error).toBeNull();
    await again;
    expect(store.getState()).toMatchObject({ error: null, userCode: "CODE" });
  });

  it("tells its listeners about every change", async () => {
    const store = new SignInStore(() => Promise.resolve("CODE"));
    let changes = 0;
    store.subscribe(() => changes++);
    await store.startSignIn();
    store.setAuthenticated(true);
    expect(changes).toBe(3);
    expect(store.getState().isAuthenticated).toBe(true);
  });
});
