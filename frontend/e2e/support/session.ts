import type { Browser, Page } from "playwright-core";
import { launchBrowser } from "./browser";
import { Program, type ProgramOptions } from "./program";

// One program and one browser page on its bridge address. `close` ends both, whatever state the
// test left them in.
export interface Session {
  program: Program;
  page: Page;
  close(): Promise<void>;
}

export async function openSession(
  devstack: Record<string, string>,
  options: ProgramOptions = {},
): Promise<Session & { url: string }> {
  const { program, url } = await Program.start(devstack, options);
  let browser: Browser | undefined;
  try {
    browser = await launchBrowser();
    const page = await browser.newPage();
    page.setDefaultTimeout(15_000);
    page.setDefaultNavigationTimeout(15_000);
    const opened = browser;
    return {
      program,
      page,
      url,
      close: async () => {
        await opened.close().catch(() => {});
        await program.stop();
      },
    };
  } catch (error) {
    await browser?.close().catch(() => {});
    await program.stop();
    throw error;
  }
}
