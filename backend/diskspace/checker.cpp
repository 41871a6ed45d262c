/*
 * Turns a disk space reading into JSON and forwards the default checker's query to the platform
 * function.
 */
#include "diskspace/checker.h"

namespace diskspace {

nlohmann::json DiskSpace::ToJson() const {
  return {{"total", Total}, {"available", Available}, {"used", Used}, {"path", Path}};
}

base::Result<DiskSpace> DefaultChecker::GetDiskSpace(const std::string& path) const {
  return getPlatformDiskSpace(path);
}

}  // namespace diskspace
