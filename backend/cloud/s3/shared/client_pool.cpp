#include "cloud/s3/shared/client_pool.h"

#include <algorithm>
#include <vector>

#include "base/log.h"
#include "cloud/s3/shared/client_options.h"

namespace s3 {
namespace {

// Client/manager pairs made ahead of need by Initialize, at most.
constexpr int kPrewarmedPairs = 8;

base::Result<S3ClientPool::ClientPtr> makeClient(const storage::ClientConfig& session) {
  auto client = storage::Client::Create(session);
  if (!client) {
    return base::Fail(client.error());
  }
  return S3ClientPool::ClientPtr(std::move(*client));
}

base::Result<S3ClientPool::DownloaderPtr> makeDownloader(const storage::ClientConfig& session) {
  auto client = makeClient(session);
  if (!client) {
    return base::Fail(client.error());
  }
  return std::make_shared<RangedDownloadManager>(std::move(*client));
}

const storage::ClientConfig& configOf(const S3ClientPool::ClientPtr& client) {
  return client->config();
}

const storage::ClientConfig& configOf(const S3ClientPool::DownloaderPtr& downloader) {
  return downloader->client().config();
}

}  // namespace

S3ClientPool::S3ClientPool(PoolTimings timings) : timings_(timings) {}

S3ClientPool::~S3ClientPool() = default;

base::Status S3ClientPool::Initialize(std::string_view endpoint, std::string_view region,
                                      std::string_view accessKeyID,
                                      std::string_view secretAccessKey,
                                      std::string_view sessionToken, int size) {
  if (size < 1) {
    return base::Fail(fmt::format("invalid S3 client pool size: {}", size));
  }
  // What the pool held before goes after the lock is let go (a transport's end joins its thread);
  // declared before the lock so that it is destroyed after it.
  std::shared_ptr<storage::Transport> oldTransport;
  std::vector<ClientPtr> oldClients;
  std::vector<DownloaderPtr> oldDownloaders;
  const std::lock_guard lock(mu_);

  oldTransport =
      std::exchange(transport_, std::make_shared<storage::Transport>(PoolTransportOptions(size)));
  endpoint_ = std::string(endpoint);
  region_ = region.empty() ? std::string(storage::kDefaultRegion) : std::string(region);
  const storage::StaticCredentials credentials{
      std::string(accessKeyID), std::string(secretAccessKey), std::string(sessionToken)};
  maxSize_ = size;
  // Borrowers waiting on the old queues wake on their closing and move to the new ones.
  if (clients_) {
    clients_->Close();
    oldClients = clients_->Drain();
  }
  if (downloaders_) {
    downloaders_->Close();
    oldDownloaders = downloaders_->Drain();
  }
  clients_ = std::make_shared<BoundedQueue<ClientPtr>>(static_cast<std::size_t>(size));
  downloaders_ = std::make_shared<BoundedQueue<DownloaderPtr>>(static_cast<std::size_t>(size));
  activeCount_ = 0;
  lent_.clear();
  closed_ = false;
  session_.reset();

  const storage::ClientConfig session{credentials, region_, endpoint_, transport_};
  // The pairs made ahead of need show that the session is usable: every client of the pool is
  // made from the same config.
  for (int i = 0; i < std::min(size, kPrewarmedPairs); ++i) {
    auto client = makeClient(session);
    auto downloader = makeDownloader(session);
    if (!client || !downloader) {
      return base::Fail(
          base::Wrap("failed to create AWS session", client ? downloader.error() : client.error()));
    }
    clients_->TryPush(*client);
    downloaders_->TryPush(*downloader);
    ++activeCount_;
  }
  session_ = session;
  return {};
}

template <class T>
base::Result<S3ClientPool::QueuePtr<T>> S3ClientPool::currentQueue(
    QueuePtr<T> S3ClientPool::*queue) const {
  const std::lock_guard lock(mu_);
  if (closed_) {
    return base::Fail("S3 client pool is closed");
  }
  if (!(this->*queue)) {
    return base::Fail("S3 client pool is not initialized");
  }
  return this->*queue;
}

template <class T>
bool S3ClientPool::lend(T& item, const QueuePtr<T>& from, QueuePtr<T> S3ClientPool::*queue) {
  {
    const std::lock_guard lock(mu_);
    if (this->*queue == from) {
      lent_.insert(item.get());
      return true;
    }
  }
  // Let go of outside the lock: it may hold the last share of the old transport.
  item.reset();
  return false;
}

template <class T, class Make>
base::Result<T> S3ClientPool::fit(T item, const Make& make,
                                  const storage::StaticCredentials* credentials) {
  if (credentials == nullptr || configOf(item).credentials == *credentials)
    return item;
  storage::ClientConfig config = configOf(item);
  config.credentials = *credentials;
  auto made = make(config);
  // The remade object takes the lent one's place and count; the old one goes outside the lock.
  const std::lock_guard lock(mu_);
  if (lent_.erase(item.get()) == 0) {
    // Lent before an Initialize that happened meanwhile: the new object is counted nowhere.
    return made;
  }
  if (!made) {
    --activeCount_;
    return made;
  }
  lent_.insert(made->get());
  return made;
}

template <class T, class Make>
base::Result<T> S3ClientPool::borrow(const base::Context& ctx, QueuePtr<T> S3ClientPool::*queue,
                                     const Make& make, std::string_view what,
                                     const storage::StaticCredentials* given) {
  using Clock = BoundedQueue<T>::Clock;
  using PopEnd = BoundedQueue<T>::PopEnd;
  // Without credentials of its own the borrower signs with the pool's: an idle object may have
  // been remade for another borrower's.
  std::optional<storage::StaticCredentials> wanted;
  if (given != nullptr) {
    wanted = *given;
  } else {
    const std::lock_guard lock(mu_);
    if (session_)
      wanted = session_->credentials;
  }
  const storage::StaticCredentials* credentials = wanted ? &*wanted : nullptr;
  auto idle = currentQueue(queue);
  if (!idle) {
    return base::Fail(idle.error());
  }
  // An object taken from a queue that Initialize replaced meanwhile belongs to the old session:
  // it is let go, and the borrower goes on with the current one.
  T item;
  if ((*idle)->PopUntil(Clock::now() + timings_.idle_wait, base::Context::Background(), item) ==
          PopEnd::kItem &&
      lend(item, *idle, queue)) {
    return fit(std::move(item), make, credentials);
  }

  {
    const std::lock_guard lock(mu_);
    if (!session_) {
      // Closed meanwhile, or the last Initialize could not build its session.
      return base::Fail(closed_ ? "S3 client pool is closed" : "S3 client pool is not initialized");
    }
    if (activeCount_ < maxSize_) {
      // Made under the lock (no I/O), so that it is counted in the session it signs for.
      storage::ClientConfig config = *session_;
      if (credentials != nullptr)
        config.credentials = *credentials;
      auto made = make(config);
      if (made) {
        ++activeCount_;
        lent_.insert(made->get());
      }
      return made;
    }
  }

  const auto deadline = Clock::now() + timings_.full_wait;
  while (true) {
    auto current = currentQueue(queue);
    if (!current) {
      return base::Fail(current.error());
    }
    switch ((*current)->PopUntil(deadline, ctx, item)) {
      case PopEnd::kItem:
        if (lend(item, *current, queue)) {
          return fit(std::move(item), make, credentials);
        }
        break;
      case PopEnd::kCanceled:
        return base::Fail(*ctx.Err());
      case PopEnd::kTimedOut:
        return base::Fail(fmt::format("timeout waiting for available S3 {}", what));
      case PopEnd::kClosed:
        break;  // replaced by Initialize or closed: look at the pool again
    }
  }
}

template <class T>
void S3ClientPool::giveBack(QueuePtr<T> S3ClientPool::*queue, T item) {
  if (!item) {
    return;
  }
  const std::lock_guard lock(mu_);
  // Lent before the last Initialize: it signs with the credentials of another session and was
  // counted out with it, so it must not reach a later borrower.
  if (lent_.erase(item.get()) == 0) {
    return;
  }
  if (!(this->*queue) || !(this->*queue)->TryPush(item)) {
    --activeCount_;
  }
}

base::Result<S3ClientPool::ClientLease> S3ClientPool::GetClient(
    const base::Context& ctx, const storage::StaticCredentials* credentials) {
  auto client = borrow(ctx, &S3ClientPool::clients_, makeClient, "client", credentials);
  if (!client)
    return base::Fail(std::move(client.error()));
  return ClientLease(this, std::move(*client));
}

base::Result<S3ClientPool::DownloaderLease> S3ClientPool::GetDownloader(
    const base::Context& ctx, const storage::StaticCredentials* credentials) {
  auto downloader =
      borrow(ctx, &S3ClientPool::downloaders_, makeDownloader, "downloader", credentials);
  if (!downloader)
    return base::Fail(std::move(downloader.error()));
  return DownloaderLease(this, std::move(*downloader));
}

void S3ClientPool::giveBack(ClientPtr client) {
  giveBack(&S3ClientPool::clients_, std::move(client));
}

void S3ClientPool::giveBack(DownloaderPtr downloader) {
  giveBack(&S3ClientPool::downloaders_, std::move(downloader));
}

void S3ClientPool::Close() {
  // Let go of after the lock: the last share of the transport closes its idle connections.
  std::shared_ptr<storage::Transport> transport;
  std::vector<ClientPtr> clients;
  std::vector<DownloaderPtr> downloaders;
  const std::lock_guard lock(mu_);
  closed_ = true;
  if (clients_) {
    clients_->Close();
    clients = clients_->Drain();
  }
  if (downloaders_) {
    downloaders_->Close();
    downloaders = downloaders_->Drain();
  }
  activeCount_ -= static_cast<int>(clients.size() + downloaders.size());
  session_.reset();
  transport = std::move(transport_);
}

void S3ClientPool::SetPoolSize(int size) {
  const std::lock_guard lock(mu_);
  const int old = maxSize_;
  maxSize_ = size <= 0 ? 1 : size;
  if (old < size) {
    base::Log("S3 client pool size increased from {} to {}", old, size);
  } else {
    base::Log("S3 client pool size decreased from {} to {}", old, size);
  }
}

int S3ClientPool::MaxSize() const {
  const std::lock_guard lock(mu_);
  return maxSize_;
}

int S3ClientPool::ActiveCount() const {
  const std::lock_guard lock(mu_);
  return activeCount_;
}

std::string S3ClientPool::Region() const {
  const std::lock_guard lock(mu_);
  return region_;
}

std::string S3ClientPool::Endpoint() const {
  const std::lock_guard lock(mu_);
  return endpoint_;
}

std::size_t S3ClientPool::IdleClients() const {
  const std::lock_guard lock(mu_);
  return clients_ ? clients_->Size() : 0;
}

std::size_t S3ClientPool::IdleDownloaders() const {
  const std::lock_guard lock(mu_);
  return downloaders_ ? downloaders_->Size() : 0;
}

}  // namespace s3
