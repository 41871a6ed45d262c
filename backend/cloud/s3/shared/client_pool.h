#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/context.h"
#include "base/error.h"
#include "cloud/s3/shared/bounded_queue.h"
#include "cloud/s3/shared/ranged_download_manager.h"
#include "storage/client.h"
#include "storage/transport.h"

namespace s3 {

// How long borrowers wait. The defaults are the pool's; tests shorten them.
struct PoolTimings {
  // A borrower first waits this long for an idle object before the pool makes a new one.
  std::chrono::milliseconds idle_wait{100};
  // With the pool full, how long a borrower waits for an object to come back.
  std::chrono::milliseconds full_wait{30'000};
};

// A pool of storage clients and ranged download managers for the optimized downloader of one
// storage endpoint and region, all drawing on one transport (PoolTransportOptions) and signing
// with the credentials given to Initialize. Every object it lends sends to that endpoint, signed
// for that region: a project elsewhere needs a pool of its own.
//
// Ownership: whoever owns the downloads keeps one pool per endpoint and region and passes it in;
// there is none for the whole process.
//
// Lifecycle: made with a maximum size of 16 and nothing to lend; Initialize sets it up for one
// set of credentials (again at any time: the transport, credentials, queues and counter are
// replaced; objects already lent keep working with what they were made with, and are dropped
// when they come back, never lent to a borrower of the new credentials); Close empties it and
// lets go of the transport.
//
// Borrowing: GetClient and GetDownloader first wait idle_wait for an idle object (the Context is
// not watched then), then make a new one while fewer than the maximum exist, and otherwise wait up
// to full_wait for one to come back ("timeout waiting for available S3 client" / "... S3
// downloader"), or until `ctx` ends (its error, unwrapped). What is borrowed comes as a Lease,
// which gives it back exactly once when it goes, on every way out; an object goes to one borrower
// at a time.
//
// Threads: every member is safe from any thread. The lock is held for the whole of Initialize,
// Close and SetPoolSize, and in the others only for the counter, the record of what is lent and
// the making of a new object (which does no I/O); waiting is done without it.
class S3ClientPool {
 public:
  using ClientPtr = std::shared_ptr<storage::Client>;
  using DownloaderPtr = std::shared_ptr<RangedDownloadManager>;

  // One borrowing: the lent object, given back to the pool exactly once when the lease goes or
  // at reset(). An object that does not fit in its queue (or comes back to a closed pool) is
  // dropped and no longer counted; one lent before the last Initialize (counted out with its
  // session) is dropped and changes no count. Movable, not copyable; an empty lease (made empty
  // or moved from) gives back nothing. The pool must outlive its leases; one lease is used by one
  // thread at a time.
  template <class T>
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept
        : pool_(std::exchange(other.pool_, nullptr)), item_(std::move(other.item_)) {}
    Lease& operator=(Lease&& other) noexcept {
      if (this != &other) {
        reset();
        pool_ = std::exchange(other.pool_, nullptr);
        item_ = std::move(other.item_);
      }
      return *this;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { reset(); }

    // Gives the object back now; the lease is empty after.
    void reset() {
      std::shared_ptr<T> item = std::move(item_);
      if (S3ClientPool* pool = std::exchange(pool_, nullptr))
        pool->giveBack(std::move(item));
    }

    T* operator->() const { return item_.get(); }
    T& operator*() const { return *item_; }
    // The object itself; a copy of it must not be used once the lease gave it back.
    const std::shared_ptr<T>& get() const { return item_; }
    explicit operator bool() const { return item_ != nullptr; }

   private:
    friend class S3ClientPool;
    Lease(S3ClientPool* pool, std::shared_ptr<T> item) : pool_(pool), item_(std::move(item)) {}

    S3ClientPool* pool_ = nullptr;
    std::shared_ptr<T> item_;
  };
  using ClientLease = Lease<storage::Client>;
  using DownloaderLease = Lease<RangedDownloadManager>;

  explicit S3ClientPool(PoolTimings timings = {});
  ~S3ClientPool();
  S3ClientPool(const S3ClientPool&) = delete;
  S3ClientPool& operator=(const S3ClientPool&) = delete;

  // Sets the pool up for `size` objects (a size below 1 is refused) and makes min(size, 8)
  // client/manager pairs ahead of need. An empty region means "us-east-1"; an empty endpoint the
  // storage's default endpoint (virtual-host addressing), a set one path-style addressing on it.
  // When the endpoint or region cannot be used: "failed to create AWS session: %w", and the pool
  // lends nothing until a later Initialize succeeds.
  base::Status Initialize(std::string_view endpoint, std::string_view region,
                          std::string_view accessKeyID, std::string_view secretAccessKey,
                          std::string_view sessionToken, int size);

  // `credentials`, when given, are the ones the borrower signs with: an object that signs with
  // others is remade for them on lending (no I/O; its connections stay with the shared transport),
  // so that transfers of several projects share the pool, each with its own keys. Null: the
  // credentials given to Initialize.
  base::Result<ClientLease> GetClient(const base::Context& ctx,
                                      const storage::StaticCredentials* credentials = nullptr);
  base::Result<DownloaderLease> GetDownloader(
      const base::Context& ctx, const storage::StaticCredentials* credentials = nullptr);

  // Drops every idle object and the pool's share of the transport; the pool lends nothing more.
  void Close();

  // The most objects the pool will make: `size`, or 1 for a size of 0 or less. Writes whether
  // that increased or decreased the size. Queues keep their capacity.
  void SetPoolSize(int size);

  // The pool's state, for diagnostics and tests.
  int MaxSize() const;
  int ActiveCount() const;  // made and not dropped, clients and managers together
  std::string Region() const;
  std::string Endpoint() const;
  std::size_t IdleClients() const;
  std::size_t IdleDownloaders() const;

 private:
  template <class T>
  using QueuePtr = std::shared_ptr<BoundedQueue<T>>;

  template <class T, class Make>
  base::Result<T> borrow(const base::Context& ctx, QueuePtr<T> S3ClientPool::*queue,
                         const Make& make, std::string_view what,
                         const storage::StaticCredentials* given);
  // Remakes the lent `item` for `credentials` when it signs with others.
  template <class T, class Make>
  base::Result<T> fit(T item, const Make& make, const storage::StaticCredentials* credentials);
  template <class T>
  void giveBack(QueuePtr<T> S3ClientPool::*queue, T item);
  // What a lease gives back: one not lent by this pool is dropped and changes no count.
  void giveBack(ClientPtr client);
  void giveBack(DownloaderPtr downloader);
  // Records `item`, taken from `from`, as lent. When `from` is no longer the current queue, drops
  // `item` and returns false.
  template <class T>
  bool lend(T& item, const QueuePtr<T>& from, QueuePtr<T> S3ClientPool::*queue);
  // The current queue, or why nothing can be borrowed now.
  template <class T>
  base::Result<QueuePtr<T>> currentQueue(QueuePtr<T> S3ClientPool::*queue) const;

  const PoolTimings timings_;
  mutable std::mutex mu_;
  int maxSize_ = 16;
  int activeCount_ = 0;
  // The objects lent out of the current queues, clients and managers together.
  std::unordered_set<const void*> lent_;
  bool closed_ = false;
  std::string endpoint_;
  std::string region_;
  std::shared_ptr<storage::Transport> transport_;
  // What every new client is made from: endpoint, region, credentials and the shared transport.
  // Empty before Initialize, after a failed one and after Close.
  std::optional<storage::ClientConfig> session_;
  QueuePtr<ClientPtr> clients_;
  QueuePtr<DownloaderPtr> downloaders_;
};

}  // namespace s3
