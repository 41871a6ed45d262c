import type { TestProject } from "vitest/node";
import { startDevstack, stopDevstack } from "./devstack";

declare module "vitest" {
  export interface ProvidedContext {
    devstack: Record<string, string>;
  }
}

// One devstack for every end-to-end test file; each test starts programs of its own against it.
export default async function setup(project: TestProject) {
  const devstack = await startDevstack();
  project.provide("devstack", devstack.settings);
  return async () => {
    await stopDevstack(devstack);
  };
}
