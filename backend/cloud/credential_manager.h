#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "api/credentials.h"
#include "base/context.h"
#include "base/error.h"
#include "base/task_group.h"
#include "cloud/api_client.h"

namespace cloud {

// Keeps each project's temporary storage credentials as the service issued them and hands them
// out again while they have more than five minutes left; a background refresher drops expired
// entries. The cache key is the project ID alone, so credentials fetched for one lifetime serve
// callers that ask for another.
//
// Threads: every member may be called from any thread. Lookups take the read lock; stores,
// removals and the refresher's pass take the write lock. No lock is held while the service is
// asked, so two callers that miss at the same time both fetch and the later store wins.
// Failures are never cached. The records handed out are shared and must not be changed.
//
// The refresher runs on a thread of its own until its token is cancelled or the manager is
// destroyed, whichever comes first; destruction waits for it.
class CredentialManager {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Credentials closer than this to their expiration are fetched anew.
  static constexpr std::chrono::seconds kExpiryMargin{300};
  // How often the refresher drops expired entries.
  static constexpr std::chrono::seconds kRefreshInterval{300};

  // `apiClient` may be null (a coordinator built without a service client); every request then
  // fails. `now` and `refreshInterval` are for tests: the margin and the expirations are measured
  // against `now`, and the refresher ticks every `refreshInterval`.
  explicit CredentialManager(
      std::shared_ptr<const APIClient> apiClient, Clock now = std::chrono::system_clock::now,
      std::chrono::steady_clock::duration refreshInterval = kRefreshInterval);
  ~CredentialManager();
  CredentialManager(const CredentialManager&) = delete;
  CredentialManager& operator=(const CredentialManager&) = delete;

  // The project's cached credentials while they expire more than kExpiryMargin from now;
  // otherwise fresh ones from the service for `durationSeconds`, which replace the cached entry.
  // Errors: "API client not initialized", "failed to get S3 credentials: <service error>". `ctx`
  // does not interrupt the service request.
  base::Result<std::shared_ptr<const api::S3Credentials>> GetS3Credentials(
      const base::Context& ctx, std::string_view projectID, std::int64_t durationSeconds);

  // Drops the project's entry, or every entry when `projectID` is empty.
  void ClearCredentialCache(std::string_view projectID);

  // Starts the refresher: every refresh interval, cleanExpiredCredentials, until `ctx` ends.
  void StartCredentialRefreshScheduler(const base::Context& ctx);

  // One refresher pass: removes the entries whose expiration has passed. Entries within the margin
  // stay (they are no longer handed out); nothing is fetched.
  void cleanExpiredCredentials();

 private:
  struct credentialCacheEntry {
    std::shared_ptr<const api::S3Credentials> credentials;
    std::chrono::system_clock::time_point expiresAt;
  };

  const std::shared_ptr<const APIClient> apiClient_;
  const Clock now_;
  const std::chrono::steady_clock::duration refreshInterval_;
  std::map<std::string, credentialCacheEntry, std::less<>> credentialCache_;
  mutable std::shared_mutex cacheMutex_;
  base::TaskGroup tasks_;  // the refresher; last, so that it stops before the rest goes
};

}  // namespace cloud
