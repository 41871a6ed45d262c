#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <vector>

#include "base/error.h"
#include "net/curl_handles.h"

namespace net {

// What one client keeps between requests: open connections, TLS sessions and DNS answers.
//
// Connections live in libcurl multi handles, which the pool lends to one thread at a time and
// takes back after the request; the most recently returned one is lent first, so a request on
// any thread finds the connections a finished request left open. libcurl's own shared
// connection cache (CURL_LOCK_DATA_CONNECT) is not used: it is known to be unsafe across threads.
// TLS sessions and DNS answers sit in a share handle that all transfers use, guarded by one
// mutex per kind of data.
//
// Thread-safe. Every lease must be returned before the pool is destroyed.
class CurlHandlePool {
 public:
  CurlHandlePool();
  ~CurlHandlePool();
  CurlHandlePool(const CurlHandlePool&) = delete;
  CurlHandlePool& operator=(const CurlHandlePool&) = delete;

  // A multi handle for the caller's thread alone, returned to the pool when the lease ends.
  // Fails only when libcurl cannot be set up or memory runs out.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    CURLM* multi() const { return multi_.get(); }

   private:
    friend class CurlHandlePool;
    Lease(CurlHandlePool* pool, CurlMulti multi) : pool_(pool), multi_(std::move(multi)) {}
    CurlHandlePool* pool_;
    CurlMulti multi_;
  };
  base::Result<Lease> Acquire();

  // Makes `easy` use the shared TLS sessions and DNS answers.
  void Share(CURL* easy) const;

 private:
  static void lockShared(CURL* easy, curl_lock_data data, curl_lock_access access, void* self);
  static void unlockShared(CURL* easy, curl_lock_data data, void* self);
  void release(CurlMulti multi);

  CURLcode init_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
  CurlShare share_;
  std::mutex mu_;
  std::vector<CurlMulti> idle_;  // guarded by mu_
};

}  // namespace net
