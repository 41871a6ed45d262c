/*
 * Turns a storage folder into a plan of local files. FolderPrefix makes the prefix, ListFolder
 * collects the keys under it, and LayOutFolder cuts the same prefix off again to place them below
 * the destination. Folders for markers are made on disk during the layout, while ordinary files
 * are only recorded.
 */
#include "cloud/s3/download/folder_download.h"

#include <filesystem>
#include <iterator>
#include <utility>

#include "storage/local_path.h"

namespace s3 {

std::string FolderPrefix(std::string_view key) {
  std::string prefix(key);
  if (!prefix.empty() && !prefix.ends_with('/'))
    prefix += '/';
  return prefix;
}

base::Result<std::vector<storage::ObjectSummary>> ListFolder(const base::Context& ctx,
                                                             const storage::Client& client,
                                                             std::string_view bucket,
                                                             std::string_view prefix) {
  std::vector<storage::ObjectSummary> objects;
  storage::ListObjectsRequest request{.prefix = std::string(prefix)};
  for (;;) {
    auto page = client.ListObjectsV2(ctx, bucket, request);
    if (!page)
      return base::Fail(page.error());
    std::move(page->objects.begin(), page->objects.end(), std::back_inserter(objects));
    if (!page->is_truncated)
      return objects;
    // Asks for the page after this one; without the token the loop would read the first page again
    // and not end.
    request.continuation_token = std::move(page->next_continuation_token);
  }
}

FolderLayout LayOutFolder(const std::vector<storage::ObjectSummary>& objects,
                          std::string_view prefix, const std::string& destination) {
  FolderLayout layout;
  for (const storage::ObjectSummary& object : objects) {
    std::string_view relative = object.key;
    if (relative.starts_with(prefix))
      relative.remove_prefix(prefix.size());
    // Slashes left after the prefix would make the path absolute: with prefix "a/", key "a//b"
    // leaves "/b" and becomes "b".
    while (relative.starts_with('/'))
      relative.remove_prefix(1);
    if (relative.empty())
      continue;  // the folder's own marker
    const bool marker = relative.ends_with('/');
    // A marker such as "sub/" is checked as "sub", so it passes the same path check as a file.
    auto local = storage::LocalPathUnder(
        destination, marker ? relative.substr(0, relative.size() - 1) : relative);
    if (!local) {
      layout.refused.push_back({object.key, local.error()});
      continue;
    }
    if (marker) {
      std::error_code ec;
      std::filesystem::create_directories(*local, ec);
      if (ec) {
        layout.refused.push_back(
            {object.key, base::SystemError("mkdir", local->string(), ec.value())});
      }
      continue;
    }
    layout.files.push_back({object.key, std::string(relative), local->string(),
                            static_cast<std::int64_t>(object.size)});
  }
  return layout;
}

}  // namespace s3
