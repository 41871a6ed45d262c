#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cloud/s3/upload/folder_labels.h"

namespace s3 {

// Object keys of the upload engine. All pure and safe from any thread.

// Replaces "//" by "/" until none is left, then drops one leading "/"; a trailing "/" stays.
std::string normalizeS3Path(std::string_view key);

// `path` below `root`, as the local listing names it ("<root>/a/b.txt" gives "a/b.txt"; trailing
// "/" of `root` do not matter). Error: "<path> is not under <root>".
base::Result<std::string> relativePath(std::string_view root, std::string_view path);

// A file's path relative to the uploaded folder, made fit for a key: split on "/", empty parts
// dropped, every part but the final element of the split (the file name) replaced by its folder's
// label in `labels`, joined with "/".
std::string sanitizeRelativePath(const FolderLabels& labels, std::string_view relativePath);

// The key of a folder's file: normalizeS3Path(join(destinationKey,
// normalizeS3Path(sanitizeRelativePath(relativePath)))), where the join drops empty and "." parts
// and a trailing "/", and resolves ".." against the part before it, as a path join does ("a/b/.."
// is "a"; a ".." with nothing before it is dropped, so no key starts with "..").
std::string folderFileKey(const FolderLabels& labels, std::string_view destinationKey,
                          std::string_view relativePath);

// A local file and the key it is to be stored under.
struct FileKey {
  std::string path;
  std::string key;
};

// Fails when two files are to be stored under one key, which would keep only one of them:
// "upload refused: files "<a>" and "<b>" would be stored under one key "<key>"", naming the first
// such pair in the order given, followed by " (<n> more files share a key)" when there are others.
base::Status checkUniqueKeys(const std::vector<FileKey>& files);

}  // namespace s3
