#include <sys/statvfs.h>

#include <cerrno>

#include "diskspace/checker.h"

namespace diskspace {

base::Result<DiskSpace> getPlatformDiskSpace(const std::string& path) {
  struct statvfs stats {};
  if (::statvfs(path.c_str(), &stats) != 0) {
    return base::Fail(base::Wrap("failed to get disk space", base::SystemError(errno)));
  }
  // f_frsize is the unit the block counts are given in (f_bsize is only the preferred I/O size).
  const auto block = static_cast<std::uint64_t>(stats.f_frsize);
  const auto blocks = static_cast<std::uint64_t>(stats.f_blocks);
  return DiskSpace{
      .Total = blocks * block,
      .Available = static_cast<std::uint64_t>(stats.f_bavail) * block,
      .Used = (blocks - static_cast<std::uint64_t>(stats.f_bfree)) * block,
      .Path = path,
  };
}

}  // namespace diskspace
