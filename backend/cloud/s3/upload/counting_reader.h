#pragma once

#include <cstdint>
#include <mutex>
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
// Threads: ReadAt and Sent are called from the put's threads at once; the count is kept under a
// lock, and each crossed multiple of 10 MiB writes one "Upload progress" line.
class CountingReader final : public storage::PositionalReader {
 public:
  // `file` and `progress` must outlive this object. `filename` is the base name reported with
  // each count.
  CountingReader(storage::PositionalFile& file, UploadProgress& progress, std::string filename,
                 std::int64_t totalSize);

  base::Result<std::size_t> ReadAt(std::uint64_t offset, std::span<char> into) override;

  // Counts `bytes` more sent: adds them to readBytes, writes "Upload progress: <file> - <p>%
  // (<sent> MB / <total> MB)" for each multiple of 10 MiB it passes, and reports them to the
  // upload's progress.
  void Sent(std::uint64_t bytes);

  std::int64_t readBytes() const;

 private:
  storage::PositionalFile& file_;
  UploadProgress& progress_;
  const std::string filename_;
  const std::int64_t totalSize_;
  mutable std::mutex mu_;
  std::int64_t readBytes_ = 0;  // guarded by mu_
};

}  // namespace s3
