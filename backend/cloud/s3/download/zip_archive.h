#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"

namespace s3 {

// Packs the tree under `root` into a new ZIP file at `zipPath`, streaming: no file is held in
// memory. Entries come in lexical order of names, each folder before its contents, named by their
// path under `root` with "/" between parts: a folder as an entry of its own with a trailing "/"
// and no data, a file with its size, modification time and permission bits, Deflate-compressed.
// Archives over 4 GiB or with more than 65,535 entries carry the ZIP64 records that readers need.
//
// `zipPath` must not exist: it is created exclusively, so that nothing on disk is replaced
// ("failed to create ZIP file: %w" otherwise, with nothing written). A failure while packing
// (reading the tree, an entry that is neither a file nor a folder, writing) or a cancelled `ctx`
// returns "failed to create ZIP archive: %w"; the archive is then still closed with a central
// directory of the entries made so far, and left for the caller to remove.
//
// Threads: runs on the caller's thread; touches nothing but `root` and `zipPath`.
base::Status CreateZipFromDirectory(const base::Context& ctx, const std::string& root,
                                    const std::string& zipPath);

}  // namespace s3
