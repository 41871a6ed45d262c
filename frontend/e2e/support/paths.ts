import path from "node:path";
import { fileURLToPath } from "node:url";

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");

// The program under test: $TARNWICK_BINARY (relative to the repository's root) or build/tarnwick.
export const programPath = path.resolve(repoRoot, process.env.TARNWICK_BINARY || "build/tarnwick");
