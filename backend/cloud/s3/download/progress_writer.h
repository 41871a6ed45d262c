#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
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

// When a download's writer reports: at most once per 100 ms, with the speed since its last
// report. Not thread-safe: the writer calls it under its own lock.
class ReportGate {
 public:
  explicit ReportGate(std::chrono::steady_clock::time_point start) : last_(start) {}

  // With 100 ms passed since the last report, notes this one and returns the speed since that
  // one; otherwise nothing.
  std::optional<double> Due(std::chrono::steady_clock::time_point now, std::int64_t bytes);

 private:
  std::chrono::steady_clock::time_point last_;
  std::int64_t lastBytes_ = 0;
};

// A positional writer that passes every write through to the local file and reports how far the
// download has come: the highest end of any write so far (not a sum, so a part written twice is
// not counted twice), at most once per 100 ms, with the speed since the last report. No report
// is made at the end; the caller makes its own.
//
// Threads: WriteAt is called by every part worker of a download at once. The mark rises with an
// atomic maximum; the 100 ms decision is taken under a lock, and the callback runs outside it on
// the worker that made the report.
class ProgressWriterAt final : public storage::PositionalWriter {
 public:
  // `writer` must outlive this object. `callback` may be empty: nothing is reported.
  ProgressWriterAt(storage::PositionalWriter& writer, std::int64_t totalSize,
                   FileProgressCallback callback,
                   SteadyClock clock = std::chrono::steady_clock::now);

  // A failed write reports nothing and leaves the mark where it was.
  base::Status WriteAt(std::uint64_t offset, std::string_view bytes) override;

  std::int64_t GetBytesWritten() const { return bytesWritten_.load(); }

 private:
  storage::PositionalWriter& writer_;
  const std::int64_t totalSize_;
  const FileProgressCallback callback_;
  const SteadyClock clock_;
  std::atomic<std::int64_t> bytesWritten_{0};
  std::mutex mu_;
  ReportGate gate_;  // guarded by mu_
};

}  // namespace s3
