#pragma once

#include <cstdint>
#include <string>

#include "cloud/s3/download/bandwidth_detector.h"

namespace s3 {

// Download settings worked out from a bandwidth measurement. PartSize, Concurrency and
// BufferSize drive the download; the two pool sizes are advice that is only reported.
struct AdaptiveSettings {
  std::int64_t PartSize = 0;
  int Concurrency = 0;
  int BufferSize = 0;
  int WorkerPoolSize = 0;
  int ConnectionPoolSize = 0;

  // The multi-line summary written before a download, beginning "Adaptive Download Settings:",
  // with sizes in whole MiB. No trailing line end.
  std::string GetSettingsReport(const BandwidthResult& bandwidth) const;

  friend bool operator==(const AdaptiveSettings&, const AdaptiveSettings&) = default;
};

// Turns a measurement, the processor count and the process's memory into settings for one file:
// large parts (8..128 MiB, few enough that a file stays near 9,999 parts), 8..50 parts in flight,
// and part buffers (Concurrency × PartSize ÷ 4) kept within memoryGB × 512 MiB. The figures are
// fixed when the calculator is made; CalculateSettings is pure and safe from any thread.
class AdaptiveSettingsCalculator {
 public:
  // `memoryGB` is the memory the process's allocator holds, in whole GiB.
  AdaptiveSettingsCalculator(const BandwidthResult& bandwidthResult, int cpuCores, int memoryGB);

  AdaptiveSettings CalculateSettings(std::int64_t fileSize) const;

 private:
  std::int64_t calculatePartSize(std::int64_t fileSize) const;
  int calculateConcurrency(std::int64_t fileSize, std::int64_t partSize) const;
  static int calculateBufferSize(std::int64_t partSize);
  static int calculateWorkerPoolSize(int concurrency);
  static int calculateConnectionPoolSize(int concurrency);

  BandwidthResult bandwidth_result_;
  int cpu_cores_;
  int memory_gb_;
};

// A calculator for this machine now: NumCPU() processors, and the memory the allocator has
// obtained from the operating system in whole GiB rounded down, at least 1.
AdaptiveSettingsCalculator NewAdaptiveSettingsCalculator(const BandwidthResult& bandwidthResult);

}  // namespace s3
