// Imported by the tests that run in a DOM: unmounts what they rendered and takes away the fake
// bridge after each test.
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

afterEach(() => {
  cleanup();
  delete window.tarnwick;
  delete window.__TARNWICK_SHELL__;
});
