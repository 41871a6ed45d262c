import { describe, expect, it } from "vitest";
import { shellMarksHold, type PageAddress } from "./shell";
import type { ShellMark } from "./types";

function address(url: string): PageAddress {
  const { protocol, host, hostname } = new URL(url);
  return { protocol, host, hostname };
}

const windowMark: ShellMark = { kind: "window" };
const bridgeMark: ShellMark = { kind: "bridge" };

describe("shellMarksHold", () => {
  it.each([
    ["tarnwick://app/index.html", windowMark, true],
    ["tarnwick://app/dashboard", windowMark, true],
    ["tarnwick://other/index.html", windowMark, false],
    ["tarnwick://app/index.html", bridgeMark, false],
    ["tarnwick://app/index.html", undefined, false],
    ["http://127.0.0.1:43117/", bridgeMark, true],
    ["http://localhost:43117/login", bridgeMark, true],
    ["http://[::1]:43117/", bridgeMark, true],
    ["http://127.0.0.1:43117/", windowMark, false],
    ["http://127.0.0.1:43117/", undefined, false],
    ["https://127.0.0.1:43117/", bridgeMark, false],
    ["http://127.0.0.2:43117/", bridgeMark, false],
    ["http://example.com/", bridgeMark, false],
    ["http://localhost.example.com/", bridgeMark, false],
    ["file:///tmp/dist/index.html", windowMark, false],
  ] as const)("%s with mark %o → %s", (url, mark, expected) => {
    expect(shellMarksHold(address(url), mark)).toBe(expected);
  });
});
