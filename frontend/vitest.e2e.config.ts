import { defineConfig } from "vitest/config";

// The end-to-end tests: the real program (build/tarnwick, or $TARNWICK_BINARY) driven through its
// HTTP bridge by Debian's Chromium, against a devstack of their own. `npm run e2e`.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.test.ts"],
    globalSetup: ["e2e/support/global_setup.ts"],
    // One program and one browser at a time: the machine is shared with the builds.
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
