// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../test/dom_cleanup";
import { installBridge } from "../test/fake_bridge";
import { runtimeFailedText, unexpectedFailureText, waitForBridge, type Readiness } from "./wait";

describe("waitForBridge", () => {
  let reports: Readiness[];
  const report = (readiness: Readiness) => reports.push(readiness);

  beforeEach(() => {
    reports = [];
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it("is ready at once when the bridge is already there", () => {
    installBridge();
    waitForBridge(report);
    expect(reports).toEqual([{ isReady: true, error: null }]);
  });

  it("fails without waiting outside a shell", () => {
    installBridge({}, { mark: false });
    waitForBridge(report);
    expect(reports).toEqual([{ isReady: false, error: runtimeFailedText }]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("becomes ready at the first look after the bridge objects appear", () => {
    window.__TARNWICK_SHELL__ = { kind: "bridge" };
    waitForBridge(report);
    vi.advanceTimersByTime(120);
    expect(reports).toEqual([]);
    installBridge();
    vi.advanceTimersByTime(29);
    expect(reports).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(reports).toEqual([{ isReady: true, error: null }]);
  });

  it("gives up after 200 looks, 50 ms apart", () => {
    window.__TARNWICK_SHELL__ = { kind: "bridge" };
    waitForBridge(report);
    vi.advanceTimersByTime(199 * 50 - 1);
    expect(reports).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(reports).toEqual([{ isReady: false, error: runtimeFailedText }]);
    vi.advanceTimersByTime(10_000);
    expect(reports).toHaveLength(1);
  });

  it("reports an unexpected failure", () => {
    window.__TARNWICK_SHELL__ = { kind: "bridge" };
    Object.defineProperty(window, "tarnwick", {
      configurable: true,
      get() {
        throw new Error("broken bridge script");
      },
    });
    waitForBridge(report);
    expect(reports).toEqual([{ isReady: false, error: unexpectedFailureText }]);
    Reflect.deleteProperty(window, "tarnwick");
  });

  it("stops looking when cancelled", () => {
    window.__TARNWICK_SHELL__ = { kind: "bridge" };
    const stop = waitForBridge(report);
    stop();
    vi.advanceTimersByTime(20_000);
    expect(reports).toEqual([]);
  });
});
