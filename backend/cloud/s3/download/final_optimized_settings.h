#pragma once

#include <cstdint>

namespace s3 {

// How one file is downloaded as ranged parts.
struct OptimizedDownloadSettings {
  std::int64_t PartSize = 0;  // bytes per ranged part
  int Concurrency = 0;        // parts in flight at once
  int BufferSize = 0;         // bytes of each pooled write buffer

  friend bool operator==(const OptimizedDownloadSettings&,
                         const OptimizedDownloadSettings&) = default;
};

// The settings for a file of `fileSize` bytes when no bandwidth measurement is at hand: small
// parts and many of them, more for more processors, from a fixed table by size. Pure; safe from
// any thread. This form reads the processor count with NumCPU().
OptimizedDownloadSettings GetUltraOptimizedSettings(std::int64_t fileSize);
// The same table for a machine with `cpuCount` logical processors.
OptimizedDownloadSettings GetUltraOptimizedSettings(std::int64_t fileSize, int cpuCount);

}  // namespace s3
