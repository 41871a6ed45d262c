/*
 * Tracks how far a download's writes have reached and turns that into rate-limited reports.
 * Writing threads only raise an atomic mark; a reporting thread reads it and hands it to
 * ThrottledReport, which works out the speed.
 */
#include "cloud/s3/download/progress_writer.h"

#include <utility>

namespace s3 {

ThrottledReport::ThrottledReport(std::int64_t totalSize, FileProgressCallback callback,
                                 SteadyClock clock)
    : totalSize_(totalSize),
      callback_(std::move(callback)),
      clock_(std::move(clock)),
      last_(clock_()) {}

void ThrottledReport::Report(std::int64_t downloaded) {
  if (!callback_ || downloaded == lastBytes_)
    return;
  const auto now = clock_();
  // A skipped report leaves `last_` and `lastBytes_` alone, so the next speed covers the whole
  // gap: 3 MB in 0.15 s gives 20 MB/s.
  if (now - last_ < kReportPeriod)
    return;
  const std::chrono::duration<double> elapsed = now - last_;
  const double speed = static_cast<double>(downloaded - lastBytes_) / elapsed.count();
  last_ = now;
  lastBytes_ = downloaded;
  callback_(downloaded, totalSize_, speed);
}

ProgressWriterAt::ProgressWriterAt(storage::PositionalWriter& writer, std::int64_t totalSize,
                                   FileProgressCallback callback, SteadyClock clock)
    : writer_(writer), report_(totalSize, std::move(callback), std::move(clock)) {}

base::Status ProgressWriterAt::WriteAt(std::uint64_t offset, std::string_view bytes) {
  if (auto written = writer_.WriteAt(offset, bytes); !written)
    return written;
  const auto end = static_cast<std::int64_t>(offset + bytes.size());
  std::int64_t seen = bytesWritten_.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so the loop stops once another thread has gone further.
  while (end > seen && !bytesWritten_.compare_exchange_weak(seen, end, std::memory_order_relaxed)) {
  }
  return {};
}

}  // namespace s3
