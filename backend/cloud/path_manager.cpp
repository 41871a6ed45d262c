#include "cloud/path_manager.h"

#include <fmt/format.h>

#include <algorithm>

namespace cloud {
namespace {

bool isLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// `s` without leading and trailing `c`.
std::string_view trim(std::string_view s, char c) {
  const auto first = s.find_first_not_of(c);
  if (first == std::string_view::npos)
    return {};
  return s.substr(first, s.find_last_not_of(c) - first + 1);
}

// The non-empty segments of `path` between any of `separators`, each through the label rule,
// joined by `joiner`.
std::string sanitizeSegments(const PathManager& rules, std::string_view path,
                             std::string_view separators, char joiner) {
  std::string out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find_first_of(separators, start), path.size());
    if (end > start) {
      if (!out.empty())
        out += joiner;
      out += rules.SanitizeForLtree(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string PathManager::SanitizeForLtree(std::string_view name) const {
  // One pass does the replacing, the trimming and the collapsing: a run of "_" and of characters
  // to replace becomes a single "_" when a letter or digit stands on both sides of it, and
  // disappears at either end. Reading bytes gives the same label as reading UTF-8 characters: a
  // multi-byte sequence holds no ASCII byte, and since a run collapses to one "_" it does not
  // matter whether a character (or an invalid byte) yields one "_" or several.
  std::string label;
  bool pendingUnderscore = false;
  for (const char c : name) {
    if (!isLetterOrDigit(c)) {
      pendingUnderscore = true;
      continue;
    }
    if (pendingUnderscore && !label.empty())
      label += '_';
    pendingUnderscore = false;
    label += c;
  }
  return label.empty() ? "unnamed" : label;
}

std::string PathManager::SanitizeProjectName(std::string_view projectName) const {
  std::string label = SanitizeForLtree(projectName);
  for (char& c : label) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return label;
}

std::string PathManager::SanitizeFolderName(std::string_view folderName) const {
  return SanitizeForLtree(folderName);
}

std::string PathManager::SanitizeS3Path(std::string_view path) const {
  return sanitizeSegments(*this, path, "/", '/');
}

std::string PathManager::ConvertToLtreePath(std::string_view path) const {
  return sanitizeSegments(*this, path, "/\\", '.');
}

std::string PathManager::BuildS3Prefix(std::string_view projectName,
                                       std::string_view subPath) const {
  std::string prefix = "projects/" + SanitizeProjectName(projectName);
  if (!subPath.empty()) {
    prefix += '/';
    prefix += trim(subPath, '/');
  }
  return prefix;
}

std::string PathManager::BuildS3URL(std::string_view bucket, std::string_view projectName,
                                    std::string_view subPath) const {
  return fmt::format("s3://{}/{}", bucket, BuildS3Prefix(projectName, subPath));
}

base::Result<std::string> PathManager::ExtractProjectIDFromPath(std::string_view path) const {
  constexpr std::string_view kMarker = "/projects/";
  const auto at = path.find(kMarker);
  if (at == std::string_view::npos)
    return base::Fail(fmt::format("path does not contain /projects/: {}", path));
  const std::string_view rest = path.substr(at + kMarker.size());
  const std::string_view projectID = rest.substr(0, rest.find('/'));
  if (projectID.empty())
    return base::Fail(fmt::format("could not extract project ID from path: {}", path));
  return std::string(projectID);
}

std::string PathManager::CleanPath(std::string_view path) const {
  return std::string(trim(path, '/'));
}

std::string PathManager::EnsureTrailingSlash(std::string_view path) const {
  if (path.empty() || path.ends_with('/'))
    return std::string(path);
  return std::string(path) + '/';
}

std::string PathManager::RemovePrefix(std::string_view path, std::string_view prefix) const {
  if (path.starts_with(prefix) && path.substr(prefix.size()).starts_with('/'))
    return std::string(path.substr(prefix.size() + 1));
  return std::string(path);
}

std::string PathManager::GetFileName(std::string_view path) const {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

base::Result<S3Location> PathManager::ParseS3URL(std::string_view url) const {
  constexpr std::string_view kScheme = "s3://";
  if (!url.starts_with(kScheme))
    return base::Fail(fmt::format("invalid S3 URL: {}", url));
  const std::string_view rest = url.substr(kScheme.size());
  const auto slash = rest.find('/');
  S3Location location;
  location.bucket = std::string(rest.substr(0, slash));
  if (slash != std::string_view::npos)
    location.key = std::string(rest.substr(slash + 1));
  if (location.bucket.empty())
    return base::Fail("invalid S3 URL: missing bucket name");
  return location;
}

}  // namespace cloud
