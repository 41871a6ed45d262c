#include "cloud/s3/download/progress_writer.h"

#include <utility>

namespace s3 {

std::optional<double> ReportGate::Due(std::chrono::steady_clock::time_point now,
                                      std::int64_t bytes) {
  if (now - last_ < kReportPeriod)
    return std::nullopt;
  const std::chrono::duration<double> elapsed = now - last_;
  const double speed = static_cast<double>(bytes - lastBytes_) / elapsed.count();
  last_ = now;
  lastBytes_ = bytes;
  return speed;
}

ProgressWriterAt::ProgressWriterAt(storage::PositionalWriter& writer, std::int64_t totalSize,
                                   FileProgressCallback callback, SteadyClock clock)
    : writer_(writer),
      totalSize_(totalSize),
      callback_(std::move(callback)),
      clock_(std::move(clock)),
      gate_(clock_()) {}

base::Status ProgressWriterAt::WriteAt(std::uint64_t offset, std::string_view bytes) {
  if (auto written = writer_.WriteAt(offset, bytes); !written)
    return written;
  const auto end = static_cast<std::int64_t>(offset + bytes.size());
  std::int64_t seen = bytesWritten_.load(std::memory_order_relaxed);
  while (end > seen && !bytesWritten_.compare_exchange_weak(seen, end, std::memory_order_relaxed)) {
  }
  return {};
}

void ProgressWriterAt::Report() {
  const std::int64_t downloaded = GetBytesWritten();
  if (!callback_ || downloaded == reported_)
    return;
  if (const auto speed = gate_.Due(clock_(), downloaded)) {
    reported_ = downloaded;
    callback_(downloaded, totalSize_, *speed);
  }
}

}  // namespace s3
