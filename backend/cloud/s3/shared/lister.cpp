/*
 * Turns a bucket and a folder-like prefix into listing requests and gathers the answers as entries
 * relative to that prefix. Credentials, URL and client are settled first, and a failure in one of
 * them ends the call. Pages are then fetched in turn and filtered until the bound or the last page
 * is reached. The token handed out at the end is a relative key, which a later call joins to the
 * prefix again to resume.
 */
#include "cloud/s3/shared/lister.h"

#include <fmt/format.h>

#include "cloud/s3/shared/client_options.h"
#include "cloud/s3/shared/require_credentials.h"
#include "storage/url.h"

namespace s3 {
namespace {

// The key relative to `prefix`: without one leading "/", then without the prefix (with a "/"
// after it when the prefix does not end in one). A key outside the prefix stays whole.
std::string relativeKey(std::string_view key, std::string_view prefix) {
  if (key.starts_with('/')) {
    key.remove_prefix(1);
  }
  if (prefix.empty()) {
    return std::string(key);
  }
  if (prefix.ends_with('/')) {
    if (key.starts_with(prefix)) {
      key.remove_prefix(prefix.size());
    }
  } else if (key.starts_with(prefix) && key.substr(prefix.size()).starts_with('/')) {
    // The slash test keeps siblings apart: with prefix "a/b", "a/b/c.txt" becomes "c.txt", while
    // "a/bc.txt" stays whole.
    key.remove_prefix(prefix.size() + 1);
  }
  return std::string(key);
}

std::string nameOf(const std::string& relative) {
  const auto slash = relative.rfind('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

}  // namespace

base::Result<ListResult> Lister::List(const base::Context& ctx, std::string_view bucket,
                                      const ListOptions& options,
                                      const api::S3Credentials* credentials) const {
  // Must come before the client is made, because credentials is dereferenced there.
  if (auto present = RequireCredentials(credentials); !present) {
    return base::Fail(base::Wrap("failed to set credentials", present.error()));
  }
  std::string_view prefix = options.Prefix;
  if (prefix.starts_with('/')) {
    prefix.remove_prefix(1);
  }
  auto url = storage::ParseUrl(fmt::format("s3://{}/{}", bucket, prefix));
  if (!url) {
    return base::Fail(base::Wrap("invalid S3 URL", url.error()));
  }
  auto client = NewClient(CreateClientOptions(Endpoint), *credentials);
  if (!client) {
    return base::Fail(base::Wrap("failed to create S3 client", client.error()));
  }

  storage::ListObjectsRequest request{.prefix = url->key,
                                      .delimiter = options.Recursive ? "" : "/"};
  if (!options.StartAfter.empty()) {
    // A token is relative to the prefix, so the prefix (as a folder) goes in front of it. With no
    // prefix the token is a whole key already.
    const bool asIs = url->key.empty() || url->key.ends_with('/');
    // For example, prefix key "docs" and token "x.txt" give "docs/x.txt"; with "docs/" no second
    // slash is added.
    request.start_after = url->key + (asIs ? "" : "/") + options.StartAfter;
  }

  ListResult result;
  bool anyEntry = false;
  int collected = 0;
  const auto full = [&] { return options.MaxKeys > 0 && collected >= options.MaxKeys; };
  // A folder entry: listed at this level, skipped in a recursive listing.
  const auto addFolder = [&](std::string_view key) {
    if (!options.Recursive) {
      result.CommonPrefixes.push_back(relativeKey(key, url->key));
    }
  };
  // With MaxKeys 1500 and pages of 1000 objects, the second page is left after 500 of them;
  // without a bound, only a page that is not truncated or an error ends the loop.
  while (!full()) {
    auto page = (*client)->ListObjectsV2(ctx, url->bucket, request);
    if (!page) {
      return base::Fail(base::Wrap("listing error", page.error()));
    }
    // Noted before filtering, so a recursive listing that meets only folder markers succeeds with
    // an empty result instead of reporting not found.
    anyEntry = anyEntry || !page->common_prefixes.empty() || !page->objects.empty();
    for (const auto& common : page->common_prefixes) {
      if (full()) {
        break;
      }
      addFolder(common);
    }
    for (const auto& object : page->objects) {
      if (full()) {
        break;
      }
      if (object.key.ends_with('/')) {
        addFolder(object.key);
        continue;
      }
      auto key = relativeKey(object.key, url->key);
      // Taken before key is moved into the entry below.
      auto name = nameOf(key);
      result.Objects.push_back(ObjectInfo{.Key = std::move(key),
                                          .Name = std::move(name),
                                          .Size = static_cast<std::int64_t>(object.size),
                                          .LastModified = object.last_modified,
                                          .IsDirectory = false});
      ++collected;
    }
    if (!page->is_truncated) {
      break;
    }
    // Reached only after a truncated page; the token makes the next request go on where this one
    // ended.
    request.continuation_token = page->next_continuation_token;
  }
  if (!anyEntry) {
    return base::Fail(
        base::Wrap("listing error", base::Error("no object found", base::ErrorKind::kNotFound)));
  }
  if (full()) {
    result.IsTruncated = true;
    result.NextToken = result.Objects.empty() ? "" : result.Objects.back().Key;
  }
  return result;
}

}  // namespace s3
