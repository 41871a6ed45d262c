#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "cloud/s3/upload/path_manager.h"

namespace cloud {

// Where a storage URL points: a bucket and an object key or key prefix (possibly empty).
struct S3Location {
  std::string bucket;
  std::string key;
};

// The rules that turn free-form names into storage keys and into the service's folder tree paths.
// Stored keys and folder records are formed here and nowhere else, so these rules, fallbacks
// included, must not change.
//
// Terms: a label is a non-empty text of ASCII letters, digits and "_" that neither begins nor ends
// with "_" and never holds "__"; a tree path is labels joined by "."; a storage URL is
// "s3://<bucket>/<key or prefix>".
//
// Keeps no state: one instance is shared by the coordinator, the folder registration and the
// upload engine, and every member is safe to call from any thread. Nothing here touches storage,
// the service or the file system.
class PathManager final : public s3::PathManager {
 public:
  // The label rule: every character other than an ASCII letter, digit or "_" becomes "_" (one per
  // UTF-8 character; a byte that is not valid UTF-8 counts as one character), outer "_" are
  // removed and runs of "_" become one. Case is kept. "unnamed" when nothing is left.
  // "Hello World!" -> "Hello_World", "héllo" -> "h_llo".
  std::string SanitizeForLtree(std::string_view name) const override;
  // The label rule, then lower case: "Spring Launch" -> "spring_launch".
  std::string SanitizeProjectName(std::string_view projectName) const;
  // The label rule alone.
  std::string SanitizeFolderName(std::string_view folderName) const;

  // Each non-empty "/"-separated segment through the label rule, joined by "/", without outer
  // slashes: "/a b//c/" -> "a_b/c"; "" and "///" give "".
  std::string SanitizeS3Path(std::string_view path) const;
  // Each non-empty segment between "/" and "\" through the label rule, joined by ".":
  // "a b\c/d" -> "a_b.c.d"; "" and "///" give "".
  std::string ConvertToLtreePath(std::string_view path) const;

  // "projects/<project-name rule>", then "/" and `subPath` without its outer slashes when
  // `subPath` is not empty. `subPath` is otherwise taken as it is (callers pass it already
  // formed), so one made only of slashes leaves a trailing "/".
  std::string BuildS3Prefix(std::string_view projectName, std::string_view subPath) const;
  // "s3://<bucket>/" followed by BuildS3Prefix(projectName, subPath).
  std::string BuildS3URL(std::string_view bucket, std::string_view projectName,
                         std::string_view subPath) const;

  // The segment after the first "/projects/": "x/projects/abc/def" -> "abc". Errors:
  // "path does not contain /projects/: <path>" and
  // "could not extract project ID from path: <path>" (nothing follows "/projects/").
  base::Result<std::string> ExtractProjectIDFromPath(std::string_view path) const;

  // `path` without leading and trailing "/".
  std::string CleanPath(std::string_view path) const;
  // `path` with a "/" appended unless it is empty or already ends with one.
  std::string EnsureTrailingSlash(std::string_view path) const;
  // `path` without a leading "<prefix>/"; unchanged when it does not start so (also when it
  // equals `prefix`).
  std::string RemovePrefix(std::string_view path, std::string_view prefix) const;
  // The text after the last "/" (all of `path` without one; "" when it ends with "/").
  std::string GetFileName(std::string_view path) const;

  // "s3://bucket/some/key" -> {bucket, "some/key"}; "s3://bucket" has an empty key. Errors:
  // "invalid S3 URL: <url>" (another scheme) and "invalid S3 URL: missing bucket name".
  base::Result<S3Location> ParseS3URL(std::string_view url) const;
};

}  // namespace cloud
