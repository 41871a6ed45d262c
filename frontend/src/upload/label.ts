// The backend stores every local folder name under its label: ASCII letters, digits and single
// underscores, nothing else. The page only shows what the name will become; the backend renames.
export function labelOf(name: string): string {
  let label = "";
  // One "_" per code point, not per UTF-16 unit: "é" and "😀" each become one underscore.
  for (const character of name) label += /^[A-Za-z0-9_]$/.test(character) ? character : "_";
  label = label.replace(/^_+|_+$/g, "").replace(/_{2,}/g, "_");
  return label === "" ? "unnamed" : label;
}
