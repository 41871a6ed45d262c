#include "cloud/s3/upload/upload_keys.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>
#include <ranges>
#include <vector>

#include "base/text.h"

namespace s3 {

namespace {

// Every part between two "/", empty ones too: "a//b/" gives "a", "", "b", "".
std::vector<std::string_view> splitKeyParts(std::string_view path) {
  std::vector<std::string_view> parts;
  for (const auto part : std::views::split(path, '/')) {
    parts.emplace_back(part.begin(), part.end());
  }
  return parts;
}

// Adds the parts of `path` to `joined` as a path join does: empty and "." parts are dropped and
// ".." takes back the part before it. A ".." with nothing before it is dropped, so that no key
// starts with "..".
void joinKeyParts(std::vector<std::string_view>& joined, std::string_view path) {
  for (const std::string_view part : splitKeyParts(path)) {
    if (part == "..") {
      if (!joined.empty()) {
        joined.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      joined.push_back(part);
    }
  }
}

}  // namespace

std::string normalizeS3Path(std::string_view key) {
  // Replacing "//" by "/" until none is left comes to the same as keeping one "/" of each run.
  std::string normalized;
  normalized.reserve(key.size());
  for (const char c : key) {
    if (c != '/' || !normalized.ends_with('/')) {
      normalized += c;
    }
  }
  if (normalized.starts_with('/')) {
    normalized.erase(0, 1);
  }
  return normalized;
}

base::Result<std::string> relativePath(std::string_view root, std::string_view path) {
  while (root.size() > 1 && root.ends_with('/')) {
    root.remove_suffix(1);
  }
  const bool under = path.starts_with(root) && path.size() > root.size() &&
                     (root.ends_with('/') || path[root.size()] == '/');
  if (!under) {
    return base::Fail(fmt::format("{} is not under {}", path, root));
  }
  std::string_view rel = path.substr(root.size());
  while (rel.starts_with('/')) {
    rel.remove_prefix(1);
  }
  return std::string(rel);
}

std::string sanitizeRelativePath(const FolderLabels& labels, std::string_view relativePath) {
  // The final element of the split is the file name, kept as it is; an empty one (a path ending
  // in "/") leaves every named part a folder.
  const std::size_t slash = relativePath.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : relativePath.substr(0, slash);
  std::vector<std::string> parts = labels.Labels(folder);
  const std::string_view fileName =
      slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1);
  if (!fileName.empty()) {
    parts.emplace_back(fileName);
  }
  return fmt::format("{}", fmt::join(parts, "/"));
}

std::string folderFileKey(const FolderLabels& labels, std::string_view destinationKey,
                          std::string_view relativePath) {
  // The join drops the empty parts that a "//" or a leading "/" makes, which is all that either
  // normalizeS3Path of the key would change.
  const std::string relative = sanitizeRelativePath(labels, relativePath);
  std::vector<std::string_view> joined;
  joinKeyParts(joined, destinationKey);
  joinKeyParts(joined, relative);
  return fmt::format("{}", fmt::join(joined, "/"));
}

base::Status checkUniqueKeys(const std::vector<FileKey>& files) {
  std::map<std::string_view, const FileKey*> byKey;
  const FileKey* first = nullptr;
  const FileKey* second = nullptr;
  int others = 0;
  for (const FileKey& file : files) {
    const auto [at, added] = byKey.emplace(file.key, &file);
    if (added) {
      continue;
    }
    if (first == nullptr) {
      first = at->second;
      second = &file;
    } else {
      ++others;
    }
  }
  if (first == nullptr) {
    return {};
  }
  std::string message =
      fmt::format("upload refused: files {} and {} would be stored under one key {}",
                  base::Quote(first->path), base::Quote(second->path), base::Quote(first->key));
  if (others > 0) {
    message += fmt::format(" ({} more files share a key)", others);
  }
  return base::Fail(std::move(message));
}

}  // namespace s3
