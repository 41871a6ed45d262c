#pragma once

#include <chrono>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "cloud/s3/shared/client_pool.h"

namespace s3 {

// Opens connections to the storage ahead of a large download: each warm-up borrows a pool client
// and sends a one-key listing of the bucket, so that the pool's transport holds that many
// connections when the parts start.
//
// Threads: WarmConnections runs its warm-ups on threads of its own, started `spacing` apart, and
// returns when all have ended; they share only the pool. Cancelling `ctx` ends their requests.
class ConnectionWarmer {
 public:
  explicit ConnectionWarmer(S3ClientPool& pool,
                            std::chrono::milliseconds spacing = std::chrono::milliseconds(10));

  // Warms `count` connections (none for a count of 0 or less) and writes how many succeeded. A
  // failed warm-up does not stop the others; the first failure is returned as "some connections
  // failed to warm: <its message>".
  // `credentials`: as for S3ClientPool::GetClient (null: the pool's own).
  base::Status WarmConnections(const base::Context& ctx, std::string_view bucket, int count,
                               const storage::StaticCredentials* credentials = nullptr);

 private:
  base::Status warmSingleConnection(const base::Context& ctx, std::string_view bucket,
                                    const storage::StaticCredentials* credentials);

  S3ClientPool* pool_;
  std::chrono::milliseconds spacing_;
};

ConnectionWarmer NewConnectionWarmer(S3ClientPool& pool);

}  // namespace s3
