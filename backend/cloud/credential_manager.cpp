/*
 * Hands out S3 credentials per project from a cache and asks the service only when no entry is
 * fresh enough. Lookups share the cache lock, while storing, clearing and cleaning take it
 * exclusively. The background task only removes expired entries; new credentials are fetched by
 * the next GetS3Credentials call.
 */
#include "cloud/credential_manager.h"

#include <mutex>
#include <utility>

#include "base/ticker.h"

namespace cloud {

CredentialManager::CredentialManager(std::shared_ptr<const APIClient> apiClient, Clock now,
                                     std::chrono::steady_clock::duration refreshInterval)
    : apiClient_(std::move(apiClient)), now_(std::move(now)), refreshInterval_(refreshInterval) {}

CredentialManager::~CredentialManager() {
  // Stopped first, while the cache, lock and clock that the task reaches through `this` still
  // exist.
  tasks_.Stop();
}

base::Result<std::shared_ptr<const api::S3Credentials>> CredentialManager::GetS3Credentials(
    const base::Context& /*ctx*/, std::string_view projectID, std::int64_t durationSeconds) {
  if (!apiClient_)
    return base::Fail("API client not initialized");
  {
    // The lock ends with this block, so a slow service call does not hold up other projects. Two
    // threads that miss together both fetch, and the later store wins.
    std::shared_lock lock(cacheMutex_);
    if (const auto it = credentialCache_.find(projectID);
        it != credentialCache_.end() && now_() + kExpiryMargin < it->second.expiresAt) {
      return it->second.credentials;
    }
  }

  auto fetched = apiClient_->GetS3Credentials(projectID, durationSeconds);
  if (!fetched)
    return base::Fail(base::Wrap("failed to get S3 credentials", std::move(fetched.error())));
  auto credentials = std::make_shared<const api::S3Credentials>(std::move(*fetched));
  const auto expiresAt = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      credentials->Expiration.Sys());

  std::unique_lock lock(cacheMutex_);
  credentialCache_.insert_or_assign(std::string(projectID),
                                    credentialCacheEntry{credentials, expiresAt});
  // Shared ownership keeps these credentials usable after their entry is replaced or erased.
  return credentials;
}

void CredentialManager::ClearCredentialCache(std::string_view projectID) {
  std::unique_lock lock(cacheMutex_);
  // An empty ID clears the whole cache.
  if (projectID.empty()) {
    credentialCache_.clear();
  } else if (const auto it = credentialCache_.find(projectID); it != credentialCache_.end()) {
    credentialCache_.erase(it);
  }
}

void CredentialManager::StartCredentialRefreshScheduler(const base::Context& ctx) {
  tasks_.Go([this, ctx](const base::Context& owner) {
    // Ends with the caller's token or with this manager, whichever goes first.
    const auto stop = base::Context::WithCancel(ctx);
    const auto link = owner.OnCancel([stop] { stop.Cancel(); });
    base::Ticker ticker(refreshInterval_);
    while (ticker.Wait(stop))
      cleanExpiredCredentials();
  });
}

void CredentialManager::cleanExpiredCredentials() {
  std::unique_lock lock(cacheMutex_);
  const auto now = now_();
  // No margin here: an entry within kExpiryMargin of its end is already refused by lookups but
  // stays until it expires.
  std::erase_if(credentialCache_, [&](const auto& entry) { return entry.second.expiresAt < now; });
}

}  // namespace cloud
