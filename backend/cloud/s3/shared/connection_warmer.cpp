/*
 * Starts one thread per requested warm-up, each borrowing a pool client for a single small listing
 * request. Failures gather in a list shared under a mutex. Once the threads are joined, the caller
 * logs the tally and turns the earliest failure into the returned status.
 */
#include "cloud/s3/shared/connection_warmer.h"

#include <fmt/format.h>

#include <mutex>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/text.h"

namespace s3 {

ConnectionWarmer::ConnectionWarmer(S3ClientPool& pool, std::chrono::milliseconds spacing)
    : pool_(&pool), spacing_(spacing) {}

ConnectionWarmer NewConnectionWarmer(S3ClientPool& pool) {
  return ConnectionWarmer(pool);
}

base::Status ConnectionWarmer::WarmConnections(const base::Context& ctx, std::string_view bucket,
                                               int count,
                                               const storage::StaticCredentials* credentials) {
  if (count <= 0) {
    return {};
  }
  base::Log("Warming {} connections to S3...", count);
  const auto start = std::chrono::steady_clock::now();

  std::mutex mu;
  std::vector<base::Error> errors;  // in the order the warm-ups failed
  // Declared after mu and errors, so that leaving by an exception joins the threads before what
  // they use is destroyed.
  std::vector<std::jthread> tasks;
  tasks.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The index is copied because the loop changes it while the thread runs; the references hold
    // because the threads are joined before this function returns.
    tasks.emplace_back([&, i] {
      auto warmed = warmSingleConnection(ctx, bucket, credentials);
      if (!warmed) {
        const std::lock_guard lock(mu);
        errors.push_back(
            base::Wrap(fmt::format("connection {} warm-up failed", i), warmed.error()));
      }
    });
    std::this_thread::sleep_for(spacing_);
  }
  // After the join no thread touches errors, so it is read below without the lock.
  tasks.clear();  // joins every warm-up

  base::Log("Connection warming complete: {}/{} successful in {}",
            count - static_cast<int>(errors.size()), count,
            base::FormatDuration(std::chrono::steady_clock::now() - start));
  if (!errors.empty()) {
    return base::Fail(fmt::format("some connections failed to warm: {}", errors.front().message()));
  }
  return {};
}

base::Status ConnectionWarmer::warmSingleConnection(const base::Context& ctx,
                                                    std::string_view bucket,
                                                    const storage::StaticCredentials* credentials) {
  auto client = pool_->GetClient(ctx, credentials);
  if (!client) {
    return base::Fail(base::Wrap("failed to get client from pool", client.error()));
  }
  // The lease lasts until this function returns, so the client goes back to the pool on failure
  // too.
  auto listed = (*client)->ListObjectsV2(ctx, bucket, storage::ListObjectsRequest{.max_keys = 1});
  if (!listed) {
    return base::Fail(base::Wrap("warm-up request failed", listed.error()));
  }
  return {};
}

}  // namespace s3
