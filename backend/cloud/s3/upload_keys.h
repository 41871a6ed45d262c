#pragma once

#include <string>
#include <string_view>

#include "cloud/s3/path_manager.h"

namespace s3 {

// Object keys of the upload engine. All pure and safe from any thread.

// Replaces "//" by "/" until none is left, then drops one leading "/"; a trailing "/" stays.
std::string normalizeS3Path(std::string_view key);

// A file's path relative to the uploaded folder, made fit for a key: without `pathManager` the
// text unchanged; with it, split on "/", empty parts dropped, every part but the final element of
// the split (the file name) passed through SanitizeForLtree, joined with "/".
std::string sanitizeRelativePath(const PathManager* pathManager, std::string_view relativePath);

// The key of a folder's file: normalizeS3Path(join(destinationKey,
// normalizeS3Path(sanitizeRelativePath(relativePath)))), where the join drops empty and "." parts
// and a trailing "/", and resolves ".." against the part before it, as a path join does ("a/b/.."
// is "a"; a ".." with nothing before it is dropped, so no key starts with "..").
std::string folderFileKey(const PathManager* pathManager, std::string_view destinationKey,
                          std::string_view relativePath);

}  // namespace s3
