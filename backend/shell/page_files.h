#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/packed_files.h"

namespace shell {

// The page's packed files (the built frontend, paths relative to it: "index.html",
// "assets/index.js") as both shells serve them.
struct PageFile {
  std::string_view data;
  std::string_view mime_type;  // "text/html; charset=utf-8"
};

// What a request for `path` ("/", "/assets/index.js", "/dashboard/upload") is answered with: the
// packed file of that path, else index.html, so that the page's own routes load the page. Paths
// under "/tarnwick/" belong to the shell and never fall back. Nothing when no file fits.
std::optional<PageFile> FindPageFile(std::span<const base::PackedFile> files,
                                     std::string_view path);

// The MIME type the name's extension stands for; application/octet-stream when unknown.
std::string_view MimeTypeOf(std::string_view path);

}  // namespace shell
