#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "storage/client.h"
#include "storage/positional_file.h"

namespace s3 {

// Downloads one object as ranged parts, several in flight, each written at its offset through a
// positional writer (storage::ParallelGet over the manager's client). A failed part is retried
// the way a standard SDK client retries: up to 3 times for throttling, server errors and failed
// connections, after exponential back-off with jitter.
//
// The settings are plain members that a borrower may change before a download; they stay as the
// borrower left them. One borrower at a time: a manager is not safe to share while its settings
// change. Download itself takes cancellation like ParallelGet: cancelling `ctx` ends every part
// within milliseconds.
class RangedDownloadManager {
 public:
  explicit RangedDownloadManager(std::shared_ptr<const storage::Client> client);

  std::int64_t PartSize = 2 * 1024 * 1024;  // bytes per ranged GET
  int Concurrency = 220;                    // parts in flight
  int BufferSize = 1024 * 1024;             // bytes gathered per write to the writer

  const storage::Client& client() const { return *client_; }

  // Writes the object into `writer` and returns its size. `objectSize`, when the caller knows it,
  // lets every part start at once. Errors as storage::ParallelGet.
  base::Result<std::uint64_t> Download(const base::Context& ctx, std::string_view bucket,
                                       std::string_view key, storage::PositionalWriter& writer,
                                       std::optional<std::uint64_t> objectSize = {}) const;

 private:
  std::shared_ptr<const storage::Client> client_;
};

}  // namespace s3
