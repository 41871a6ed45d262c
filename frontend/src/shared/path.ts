// The last part of a local path or a path inside a project, at either separator; a trailing
// separator names no part of its own ("shoot/" is "shoot"). A path that names no part at all
// ("/") is shown as written rather than as nothing.
export function lastPathPart(path: string): string {
  const parts = path.split(/[\\/]/).filter((part) => part !== "");
  return parts.at(-1) ?? path;
}
