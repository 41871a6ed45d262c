/*
 * Builds one ObjectStat from either stat(2) on a local path or a HEAD request for a remote one;
 * the URL alone decides which is asked.
 */
#include "storage/object_stat.h"

#include <cerrno>
#include <chrono>

namespace storage {

base::Result<ObjectStat> StatLocal(std::string_view path) {
  struct stat st {};
  // A string_view need not end in a NUL, which stat needs, hence the copy.
  if (::stat(std::string(path).c_str(), &st) != 0)
    return base::Fail(base::SystemError("stat", path, errno));
  return StatOf(st);
}

ObjectStat StatOf(const struct stat& st) {
  const bool dir = S_ISDIR(st.st_mode);
  // Both fields count: 5 s and 250 ns become 5,000,000,250 ns.
  const auto since_epoch =
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  // A folder's st_size measures its directory entry, not its contents, so it is dropped.
  return ObjectStat{
      .size = dir ? 0 : static_cast<std::uint64_t>(st.st_size),
      .mod_time = base::Time::FromSys(std::chrono::sys_time<std::chrono::nanoseconds>(since_epoch)),
      .is_dir = dir,
      .etag = {},
  };
}

base::Result<ObjectStat> Stat(const base::Context& ctx, const Client& client,
                              const StorageUrl& url) {
  if (!url.IsRemote())
    return StatLocal(url.path);
  auto head = client.HeadObject(ctx, url.bucket, url.key);
  if (!head)
    return base::Fail(head.error());
  return ObjectStat{.size = head->size,
                    .mod_time = head->last_modified,
                    .is_dir = false,
                    .etag = std::move(head->etag)};
}

}  // namespace storage
