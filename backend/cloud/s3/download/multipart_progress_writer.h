#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cloud/s3/download/progress_writer.h"
#include "storage/positional_file.h"

namespace s3 {

// The optimized downloader's reporting writer: passes every write through to the local file and
// counts, for each part of the download, the highest end written inside it from the part's
// start; the sum over the parts (at most the total) is the bytes downloaded. Report passes the
// count on at most once per 100 ms with the speed since the last report, and only when it moved;
// none at the end.
//
// Threads: WriteAt is called by every part worker at once, on the transport's event-loop thread,
// so it only raises the part's atomic mark and adds to an atomic sum, and never waits. Report is
// called by one thread at a time, never the transport's (a report ticker, see report_ticker.h),
// and runs the callback there.
class MultipartProgressWriterAt final : public storage::PositionalWriter {
 public:
  // `writer` must outlive this object. `callback` may be empty. The part size is 64 MiB until
  // SetPartSize gives the download's.
  MultipartProgressWriterAt(storage::PositionalWriter& writer, std::int64_t totalSize,
                            FileProgressCallback callback,
                            SteadyClock clock = std::chrono::steady_clock::now);

  // Maps offsets to parts from now on; must be called before the first write, on the thread
  // that started the download.
  void SetPartSize(std::int64_t partSize);

  // A failed write counts nothing.
  base::Status WriteAt(std::uint64_t offset, std::string_view bytes) override;

  // Reports the count when it moved since the last report and 100 ms have passed since then.
  void Report() { report_.Report(GetBytesWritten()); }

  std::int64_t GetBytesWritten() const;

 private:
  storage::PositionalWriter& writer_;
  const std::int64_t totalSize_;
  std::int64_t partSize_ = 0;
  std::vector<std::atomic<std::int64_t>> partProgress_;  // by part index: bytes from its start
  std::atomic<std::int64_t> sum_{0};                     // of partProgress_
  ThrottledReport report_;                               // only touched by Report
};

}  // namespace s3
