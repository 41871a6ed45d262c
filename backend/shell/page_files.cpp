/*
 * Maps request paths to packed files and names to MIME types. FindPageFile tries the exact file
 * first and index.html last, and takes the type from the name it really serves. The results are
 * views, so the packed data must outlive them.
 */
#include "shell/page_files.h"

#include <array>
#include <utility>

namespace shell {

std::string_view MimeTypeOf(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  for (const auto& [extension, type] : kTypes) {
    // The dot is part of the match, so "a.mjs" does not fit ".js" and the table's order is free.
    // Case counts: "A.PNG" is unknown.
    if (name.ends_with(extension))
      return type;
  }
  return "application/octet-stream";
}

std::optional<PageFile> FindPageFile(std::span<const base::PackedFile> files,
                                     std::string_view path) {
  std::string_view name = path;
  while (name.starts_with('/'))
    name.remove_prefix(1);
  if (name.empty())
    name = "index.html";
  if (auto data = base::FindPackedFile(files, name))
    return PageFile{*data, MimeTypeOf(name)};
  // Keeps a missing shell path from being answered with HTML.
  if (name == "tarnwick" || name.starts_with("tarnwick/"))
    return std::nullopt;
  if (auto index = base::FindPackedFile(files, "index.html"))
    return PageFile{*index, MimeTypeOf("index.html")};
  return std::nullopt;
}

}  // namespace shell
