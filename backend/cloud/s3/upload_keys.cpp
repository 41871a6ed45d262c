#include "cloud/s3/upload_keys.h"

#include <fmt/format.h>

#include <ranges>
#include <vector>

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

std::string sanitizeRelativePath(const PathManager* pathManager, std::string_view relativePath) {
  if (pathManager == nullptr) {
    return std::string(relativePath);
  }
  const auto parts = splitKeyParts(relativePath);
  std::vector<std::string> sanitized;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty()) {
      continue;
    }
    // The file name is kept as it is; only folder names become labels.
    const bool fileName = i + 1 == parts.size();
    sanitized.push_back(fileName ? std::string(parts[i]) : pathManager->SanitizeForLtree(parts[i]));
  }
  return fmt::format("{}", fmt::join(sanitized, "/"));
}

std::string folderFileKey(const PathManager* pathManager, std::string_view destinationKey,
                          std::string_view relativePath) {
  // The join drops the empty parts that a "//" or a leading "/" makes, which is all that either
  // normalizeS3Path of the key would change.
  const std::string relative = sanitizeRelativePath(pathManager, relativePath);
  std::vector<std::string_view> joined;
  joinKeyParts(joined, destinationKey);
  joinKeyParts(joined, relative);
  return fmt::format("{}", fmt::join(joined, "/"));
}

}  // namespace s3
