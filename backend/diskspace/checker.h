#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"

namespace diskspace {

// Space on the file system that holds Path, in bytes.
struct DiskSpace {
  static constexpr std::string_view kName = "DiskSpace";
  std::uint64_t Total;      // the file system's size
  std::uint64_t Available;  // what an unprivileged user may still write
  std::uint64_t Used;       // size minus all free blocks, reserved ones included
  std::string Path;

  // {"total", "available", "used", "path"}
  nlohmann::json ToJson() const;
};

// Reports the space of the file system holding a path. Implementations are safe to call from
// any thread; a query is a single quick system call, so it takes no cancellation token.
class DiskSpaceChecker {
 public:
  virtual ~DiskSpaceChecker() = default;
  virtual base::Result<DiskSpace> GetDiskSpace(const std::string& path) const = 0;
};

// Asks the operating system. Failures read "failed to get disk space: <OS error text>" and are
// of kind kNotFound when the path does not exist.
class DefaultChecker final : public DiskSpaceChecker {
 public:
  base::Result<DiskSpace> GetDiskSpace(const std::string& path) const override;
};

// The per-platform query behind DefaultChecker (diskspace_unix.cpp on Linux and macOS).
base::Result<DiskSpace> getPlatformDiskSpace(const std::string& path);

}  // namespace diskspace
