#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>

#include "base/error.h"
#include "cloud/s3/download/progress_writer.h"
#include "storage/positional_file.h"

namespace s3 {

// The optimized downloader's reporting writer: passes every write through to the local file and
// counts, for each part of the download, the highest end written inside it from the part's
// start; the sum over the parts (at most the total) is the bytes downloaded. Reports at most once
// per 100 ms with the speed since the last report; none at the end.
//
// Threads: WriteAt is called by every part worker at once. The part table and the report decision
// are kept under one lock; the callback runs outside it, on the worker that made the report.
class MultipartProgressWriterAt final : public storage::PositionalWriter {
 public:
  // `writer` must outlive this object. `callback` may be empty. The part size is 64 MiB until
  // SetPartSize gives the download's.
  MultipartProgressWriterAt(storage::PositionalWriter& writer, std::int64_t totalSize,
                            FileProgressCallback callback,
                            SteadyClock clock = std::chrono::steady_clock::now);

  // Maps offsets to parts from now on; must be called before the first write.
  void SetPartSize(std::int64_t partSize);

  // A failed write reports nothing and counts nothing.
  base::Status WriteAt(std::uint64_t offset, std::string_view bytes) override;

  std::int64_t GetBytesWritten() const;

 private:
  std::int64_t downloadedLocked() const;

  storage::PositionalWriter& writer_;
  const std::int64_t totalSize_;
  const FileProgressCallback callback_;
  const SteadyClock clock_;
  mutable std::mutex mu_;  // guards every field below
  std::int64_t partSize_;
  std::map<std::int64_t, std::int64_t> partProgress_;  // part index → bytes from its start
  std::int64_t sum_ = 0;                               // of partProgress_
  ReportGate gate_;
};

}  // namespace s3
