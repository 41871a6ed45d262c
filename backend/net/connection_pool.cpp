/*
 * Lends libcurl multi handles to requests and keeps the returned ones, with their open
 * connections, for reuse. Acquire hands out an idle handle or creates one, and the Lease's
 * destructor gives it back through release. Separately, a share handle serves DNS answers and TLS
 * sessions to the easy handles passed to Share. A failed libcurl set-up is stored by the
 * constructor and reported by Acquire.
 */
#include "net/connection_pool.h"

#include <fmt/format.h>

namespace net {

CURLcode InitCurlOnce() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

ConnectionPool::ConnectionPool() : init_(InitCurlOnce()) {
  if (init_ != CURLE_OK)
    return;
  share_.reset(curl_share_init());
  if (!share_)
    return;  // out of memory: requests still work, they just share nothing
  curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &ConnectionPool::lockShared);
  curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &ConnectionPool::unlockShared);
  // The static callbacks get the pool back through this pointer, so the pool must not move while
  // the share exists.
  curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

ConnectionPool::~ConnectionPool() {
  // Connections close with their multi handles, before the share they used goes.
  idle_.clear();
  share_.reset();
}

void ConnectionPool::lockShared(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<ConnectionPool*>(self)->share_locks_[data].lock();
}

void ConnectionPool::unlockShared(CURL*, curl_lock_data data, void* self) {
  static_cast<ConnectionPool*>(self)->share_locks_[data].unlock();
}

void ConnectionPool::Share(CURL* easy) const {
  if (share_)
    curl_easy_setopt(easy, CURLOPT_SHARE, share_.get());
}

base::Result<ConnectionPool::Lease> ConnectionPool::Acquire() {
  if (init_ != CURLE_OK) {
    return base::Fail(fmt::format("cannot initialise libcurl: {}", curl_easy_strerror(init_)));
  }
  {
    std::lock_guard lock(mu_);
    // Taking from the back, where release appends, reuses the handle whose connections were used
    // last.
    if (!idle_.empty()) {
      CurlMulti multi = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(multi));
    }
  }
  CurlMulti multi(curl_multi_init());
  if (!multi)
    return base::Fail("cannot create a libcurl multi handle");
  return Lease(this, std::move(multi));
}

void ConnectionPool::release(CurlMulti multi) {
  std::lock_guard lock(mu_);
  idle_.push_back(std::move(multi));
}

ConnectionPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), multi_(std::move(other.multi_)) {}

ConnectionPool::Lease::~Lease() {
  // A moved-from lease holds null and returns nothing, so each handle goes back once.
  if (multi_)
    pool_->release(std::move(multi_));
}

}  // namespace net
