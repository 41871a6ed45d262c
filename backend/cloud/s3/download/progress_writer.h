#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "storage/positional_file.h"

namespace s3 {

// Receives a file download's progress: bytes so far, the object's size and the speed in bytes a
// second.
using FileProgressCallback =
    std::function<void(std::int64_t downloaded, std::int64_t total, double speedBps)>;

// Receives a folder download's progress, one file at a time: the file's name, its bytes so far,
// its size and the speed.
using FolderProgressCallback = std::function<void(const std::string& file, std::int64_t downloaded,
                                                  std::int64_t total, double speedBps)>;

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// The least time between two reports of a download's writer.
inline constexpr std::chrono::milliseconds kReportPeriod{100};
// How often a download's report ticker asks its writers whether a report is due: often enough
// that a report comes close to when it falls due, whatever the ticker's phase.
inline constexpr std::chrono::milliseconds kReportTick{25};

// A download writer's reports: at most once per 100 ms, only when the count moved since the last
// one, with the speed since then. Not thread-safe: used by one reporting thread at a time.
class ThrottledReport {
 public:
  // `callback` may be empty: nothing is reported.
  ThrottledReport(std::int64_t totalSize, FileProgressCallback callback, SteadyClock clock);

  // Reports `downloaded` when it moved since the last report and 100 ms have passed since then.
  void Report(std::int64_t downloaded);

 private:
  const std::int64_t totalSize_;
  const FileProgressCallback callback_;
  const SteadyClock clock_;
  std::chrono::steady_clock::time_point last_;
  std::int64_t lastBytes_ = 0;  // the count of the last report
};

// A positional writer that passes every write through to the local file and counts how far the
// download has come: the highest end of any write so far (not a sum, so a part written twice is
// not counted twice). Report passes the count on at most once per 100 ms, with the speed since
// the last report, and only when it moved; no report is made at the end by the writer: the caller
// makes its own.
//
// Threads: WriteAt is called by every part worker of a download at once, on the transport's
// event-loop thread, so it only raises an atomic mark and never waits. Report is called by one
// thread at a time, never the transport's (a report ticker, see report_ticker.h), and runs the
// callback there.
class ProgressWriterAt final : public storage::PositionalWriter {
 public:
  // `writer` must outlive this object. `callback` may be empty: nothing is reported.
  ProgressWriterAt(storage::PositionalWriter& writer, std::int64_t totalSize,
                   FileProgressCallback callback,
                   SteadyClock clock = std::chrono::steady_clock::now);

  // A failed write leaves the mark where it was.
  base::Status WriteAt(std::uint64_t offset, std::string_view bytes) override;

  // Reports the mark when it moved since the last report and 100 ms have passed since then.
  void Report() { report_.Report(GetBytesWritten()); }

  std::int64_t GetBytesWritten() const { return bytesWritten_.load(std::memory_order_relaxed); }

 private:
  storage::PositionalWriter& writer_;
  std::atomic<std::int64_t> bytesWritten_{0};
  ThrottledReport report_;  // only touched by Report
};

}  // namespace s3
