/*
 * Turns the manager's public settings into the options of one storage::ParallelGet call, which
 * does the transfer. They are read when Download is called, so a changed setting counts from the
 * next download on.
 */
#include "cloud/s3/shared/ranged_download_manager.h"

#include <utility>

#include "storage/parallel_get.h"

namespace s3 {

RangedDownloadManager::RangedDownloadManager(std::shared_ptr<const storage::Client> client)
    : client_(std::move(client)) {}

base::Result<std::uint64_t> RangedDownloadManager::Download(
    const base::Context& ctx, std::string_view bucket, std::string_view key,
    storage::PositionalWriter& writer, std::optional<std::uint64_t> objectSize) const {
  // PartSize and BufferSize must not be negative: the casts to unsigned types would turn -1 into
  // the largest value.
  return storage::ParallelGet(ctx, *client_, bucket, key, writer,
                              storage::ParallelGetOptions{
                                  .part_size = static_cast<std::uint64_t>(PartSize),
                                  .parts_in_flight = Concurrency,
                                  .write_buffer_size = static_cast<std::size_t>(BufferSize),
                                  .object_size = objectSize,
                                  .retry = storage::RetryPolicy::Standard(),
                              });
}

}  // namespace s3
