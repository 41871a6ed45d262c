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

// The Content-Security-Policy that both shells send with the page. A script slipped into the
// page (a file or folder name, a server's error text shown as markup) would reach every bound
// operation, so scripts come only from the page's own files and the shell's bridge script, never
// inline or evaluated; the page talks to no one but its own origin (the bridge's calls and event
// stream). Styles may be inline: the page's notices insert their own style sheet, and a style
// reaches no bound operation.
inline constexpr std::string_view kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self' data:; connect-src 'self'; base-uri 'self'; "
    "form-action 'none'; frame-ancestors 'none'";

// What a request for `path` ("/", "/assets/index.js", "/dashboard/upload") is answered with: the
// packed file of that path, else index.html, so that the page's own routes load the page. Paths
// under "/tarnwick/" belong to the shell and never fall back. Nothing when no file fits.
std::optional<PageFile> FindPageFile(std::span<const base::PackedFile> files,
                                     std::string_view path);

// The MIME type the name's extension stands for; application/octet-stream when unknown.
std::string_view MimeTypeOf(std::string_view path);

}  // namespace shell
