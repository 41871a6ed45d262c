/*
 * Keeps libcurl state alive between requests in two separately locked parts. Multi handles wait in
 * idle_ under mu_ and travel out through Acquire and back through the Lease's destructor. DNS and
 * TLS session data sit in share_, where libcurl itself calls lockShared and unlockShared. Without
 * a share handle the pool still lends multi handles.
 */
#include "net/curl_handle_pool.h"

#include <fmt/format.h>

namespace net {

CURLcode InitCurlOnce() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

CurlHandlePool::CurlHandlePool() : init_(InitCurlOnce()) {
  if (init_ != CURLE_OK)
    return;
  share_.reset(curl_share_init());
  if (!share_)
    return;  // out of memory: requests still work, they just share nothing
  // The lock callbacks and their user data are set before any data kind is shared, so shared data
  // is never used unguarded.
  curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &CurlHandlePool::lockShared);
  curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &CurlHandlePool::unlockShared);
  curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CurlHandlePool::~CurlHandlePool() {
  // Connections close with their multi handles, before the share they used goes.
  idle_.clear();
  share_.reset();
}

void CurlHandlePool::lockShared(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  // libcurl's data kind is the array index, so a thread using DNS answers does not block one using
  // TLS sessions.
  static_cast<CurlHandlePool*>(self)->share_locks_[data].lock();
}

void CurlHandlePool::unlockShared(CURL*, curl_lock_data data, void* self) {
  static_cast<CurlHandlePool*>(self)->share_locks_[data].unlock();
}

void CurlHandlePool::Share(CURL* easy) const {
  if (share_)
    curl_easy_setopt(easy, CURLOPT_SHARE, share_.get());
}

base::Result<CurlHandlePool::Lease> CurlHandlePool::Acquire() {
  if (init_ != CURLE_OK) {
    return base::Fail(fmt::format("cannot initialise libcurl: {}", curl_easy_strerror(init_)));
  }
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      CurlMulti multi = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(multi));
    }
  }
  // Reached only when nothing is idle, and outside mu_, so creating a handle does not hold up
  // other threads.
  CurlMulti multi(curl_multi_init());
  if (!multi)
    return base::Fail("cannot create a libcurl multi handle");
  return Lease(this, std::move(multi));
}

void CurlHandlePool::release(CurlMulti multi) {
  std::lock_guard lock(mu_);
  idle_.push_back(std::move(multi));
}

// Moving empties the source's multi_, which keeps its destructor from releasing the handle a
// second time.
CurlHandlePool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), multi_(std::move(other.multi_)) {}

CurlHandlePool::Lease::~Lease() {
  if (multi_)
    pool_->release(std::move(multi_));
}

}  // namespace net
