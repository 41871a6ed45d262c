#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "cloud/s3/upload/upload_progress.h"
#include "storage/positional_file.h"

namespace s3 {

// The body of one upload attempt: the open source file, read by position as the put sends its
// parts, and the count of the attempt's bytes that went up. Bytes are counted as the put reports
// them sent, not as they are read: the signer reads a part once more to hash it over plain http,
// and a resent part is read again, so counting reads would finish the bar early.
//
// Threads: ReadAt and Sent are called from the put's threads at once, Sent from the transport's
// event-loop thread, so it only adds to an atomic count. Report turns what was counted since its
// last call into the "Upload progress" lines and the upload's progress; it is called by one thread
// at a time (the run's report ticker while the put runs, then the file's own thread once more).
class CountingReader final : public storage::PositionalReader {
 public:
  // `file` and `progress` must outlive this object. `filename` is the base name reported with
  // each count.
  CountingReader(storage::PositionalFile& file, UploadProgress& progress, std::string filename,
                 std::int64_t totalSize);

  base::Result<std::size_t> ReadAt(std::uint64_t offset, std::span<char> into) override;

  // Counts `bytes` more sent. Never waits.
  void Sent(std::uint64_t bytes);

  // Reports the bytes counted since the last Report: writes "Upload progress: <file> - <p>%
  // (<sent> MB / <total> MB)" for each multiple of 10 MiB they pass, and hands them to the
  // upload's progress. Nothing when none were counted.
  void Report();

 private:
  storage::PositionalFile& file_;
  UploadProgress& progress_;
  const std::string filename_;
  const std::int64_t totalSize_;
  std::atomic<std::int64_t> sent_{0};
  std::int64_t reported_ = 0;  // only touched by Report
};

}  // namespace s3
