import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import type { Locator, Page } from "playwright-core";
import { expect } from "vitest";
import { programPath } from "./paths";

// The pictures are kept beside the program under test, so that each build's run keeps its own.
export const screenshotsDir = path.join(path.dirname(programPath), "e2e-screenshots");

// Waits until each of `texts` is visible, then saves a picture of `target` as <name>.png and
// checks that it shows a drawn screen: a blank or half-drawn page has only a few colours.
export async function captureChecked(page: Page, name: string, texts: string[], target?: Locator): Promise<string> {
  for (const text of texts) await page.getByText(text, { exact: true }).first().waitFor({ state: "visible" });
  mkdirSync(screenshotsDir, { recursive: true });
  const file = path.join(screenshotsDir, `${name}.png`);
  await (target ?? page).screenshot({ path: file });
  const colours = Number(execFileSync("identify", ["-format", "%k", file], { encoding: "utf8" }));
  expect(colours, `${file} looks blank`).toBeGreaterThan(64);
  return file;
}
