// The download browser's selection: keys that are paths from the project's top, a folder's
// ending in "/" ("a/b/"), a file's not ("a/b/c.txt"), in the order they were selected. Being
// paths from the top, keys chosen in different folders compare with each other, and a download
// takes exactly the selected paths wherever the browser stands.
export type Selection = readonly string[];

export function isFolderKey(key: string): boolean {
  return key.endsWith("/");
}

// A path inside `path` ("" for the project's top).
export function childPath(path: string, name: string): string {
  return path === "" ? name : `${path}/${name}`;
}

// The folder keys above a key, nearest last: "a/b/c.txt" → "a/", "a/b/".
function ancestorKeys(key: string): string[] {
  const parts = key.replace(/\/$/, "").split("/");
  return parts.slice(0, -1).map((_, end) => `${parts.slice(0, end + 1).join("/")}/`);
}

export function hasSelectedAncestor(selection: Selection, key: string): boolean {
  return ancestorKeys(key).some((ancestor) => selection.includes(ancestor));
}

// Adds a key unless a folder above it is selected (it is in the download already); a folder
// takes the place of whatever was selected inside it.
export function addKey(selection: Selection, key: string): Selection {
  if (hasSelectedAncestor(selection, key)) return selection;
  const inside = isFolderKey(key) ? key : `${key}/`;
  return [...selection.filter((selected) => selected !== key && !selected.startsWith(inside)), key];
}

export function toggleKey(selection: Selection, key: string): Selection {
  return selection.includes(key) ? selection.filter((selected) => selected !== key) : addKey(selection, key);
}
