import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The program serves /tarnwick/bridge.js itself. The dev server must not answer it with its
// index.html fallback: without the bridge the page stays outside the program, as it should.
const noBridgeInDev: Plugin = {
  name: "tarnwick-no-bridge-in-dev",
  configureServer(server) {
    server.middlewares.use("/tarnwick/", (_request, response) => {
      response.statusCode = 404;
      response.end();
    });
  },
};

export default defineConfig({
  plugins: [react(), tailwindcss(), noBridgeInDev],
  // Absolute asset addresses: the shells serve the page at the root of their origin, and
  // client-side routes such as /dashboard/upload must still find /assets/...
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
  },
  test: {
    // Pure logic runs in Node; files that need a page say `@vitest-environment jsdom`.
    environment: "node",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
  },
});
