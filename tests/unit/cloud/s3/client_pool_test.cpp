#include "cloud/s3/shared/client_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "base/log.h"

namespace s3 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Nothing listens here: the pool makes clients without talking to the storage.
constexpr std::string_view kEndpoint = "http://127.0.0.1:9";

class ClientPoolTest : public ::testing::Test {
 protected:
  // Short waits, so that the rules show without a test waiting half a minute.
  S3ClientPool pool_{PoolTimings{.idle_wait = 50ms, .full_wait = 300ms}};

  void initialize(int size, std::string_view region = "eu-west-1",
                  std::string_view endpoint = kEndpoint) {
    ASSERT_TRUE(pool_.Initialize(endpoint, region, "AKID", "secret", "token", size));
  }
  S3ClientPool::ClientLease client(const base::Context& ctx = {}) {
    auto got = pool_.GetClient(ctx);
    EXPECT_TRUE(got) << got.error().message();
    return got ? std::move(*got) : S3ClientPool::ClientLease();
  }
};

TEST_F(ClientPoolTest, InitializeMakesUpToEightPairsAheadOfNeed) {
  EXPECT_EQ(pool_.MaxSize(), 16);
  initialize(3);
  EXPECT_EQ(pool_.MaxSize(), 3);
  EXPECT_EQ(pool_.ActiveCount(), 3);
  EXPECT_EQ(pool_.IdleClients(), 3u);
  EXPECT_EQ(pool_.IdleDownloaders(), 3u);

  initialize(250);
  EXPECT_EQ(pool_.MaxSize(), 250);
  EXPECT_EQ(pool_.ActiveCount(), 8);
  EXPECT_EQ(pool_.IdleClients(), 8u);
  EXPECT_EQ(pool_.IdleDownloaders(), 8u);
}

TEST_F(ClientPoolTest, ClientsAreMadeForTheGivenCredentialsRegionAndEndpoint) {
  initialize(2, "");
  EXPECT_EQ(pool_.Region(), "us-east-1");
  const auto c = client();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->config().region, "us-east-1");
  EXPECT_EQ(c->config().endpoint, kEndpoint);
  EXPECT_EQ(c->config().credentials.access_key_id, "AKID");
  EXPECT_EQ(c->config().credentials.secret_access_key, "secret");
  EXPECT_EQ(c->config().credentials.session_token, "token");

  auto d = pool_.GetDownloader(base::Context());
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)->PartSize, 2 * 1024 * 1024);
  EXPECT_EQ((*d)->Concurrency, 220);
  EXPECT_EQ((*d)->BufferSize, 1024 * 1024);
  EXPECT_EQ((*d)->client().config().credentials.access_key_id, "AKID");

  // Without an endpoint the clients go to the storage's default one.
  initialize(2, "eu-west-1", "");
  EXPECT_EQ(pool_.Endpoint(), "");
  EXPECT_EQ(client()->config().endpoint, "");
}

TEST_F(ClientPoolTest, ABorrowerSignsWithItsOwnCredentials) {
  initialize(1);
  const storage::StaticCredentials other{"OTHER", "other secret", "other token"};
  auto c = pool_.GetClient(base::Context(), &other);
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)->config().credentials, other);
  EXPECT_EQ((*c)->config().endpoint, kEndpoint);
  EXPECT_EQ((*c)->config().region, "eu-west-1");
  c->reset();
  // The remade client took the place of the one it replaced: still one, and lent again.
  EXPECT_EQ(pool_.ActiveCount(), 1);
  EXPECT_EQ(pool_.IdleClients(), 1u);
  EXPECT_EQ(client()->config().credentials.access_key_id, "AKID");

  auto d = pool_.GetDownloader(base::Context(), &other);
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)->client().config().credentials, other);
  d->reset();
  EXPECT_EQ(pool_.IdleDownloaders(), 1u);
}

TEST_F(ClientPoolTest, AnUnusableSessionFailsInitializeAndLendsNothing) {
  auto initialized = pool_.Initialize("ftp://127.0.0.1", "", "AKID", "secret", "", 4);
  ASSERT_FALSE(initialized);
  EXPECT_TRUE(initialized.error().message().starts_with("failed to create AWS session: "))
      << initialized.error().message();
  EXPECT_EQ(initialized.error().message().find("secret"), std::string::npos);
  auto got = pool_.GetClient(base::Context());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "S3 client pool is not initialized");
  EXPECT_EQ(pool_.ActiveCount(), 0);
}

TEST_F(ClientPoolTest, NothingIsLentBeforeInitialize) {
  auto got = pool_.GetClient(base::Context());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "S3 client pool is not initialized");
}

TEST_F(ClientPoolTest, AnEmptyQueueBelowTheMaximumGivesANewClientAfterTheIdleWait) {
  initialize(10);
  std::vector<S3ClientPool::ClientLease> lent;
  for (int i = 0; i < 8; ++i) {
    lent.push_back(client());
  }
  // The idle wait does not watch the Context: a cancelled one still gets a new client.
  const auto ctx = base::Context::WithCancel(base::Context());
  ctx.Cancel();
  const auto start = Clock::now();
  auto extra = client(ctx);
  EXPECT_GE(Clock::now() - start, 50ms);
  ASSERT_TRUE(extra);
  EXPECT_EQ(pool_.ActiveCount(), 9);
  lent.push_back(std::move(extra));
  std::set<const storage::Client*> distinct;
  for (const auto& c : lent)
    distinct.insert(c.get().get());
  EXPECT_EQ(distinct.size(), lent.size()) << "a client lent twice";
}

TEST_F(ClientPoolTest, AFullPoolTimesOutWhenNothingComesBack) {
  initialize(2);
  const auto a = client();
  const auto b = client();
  const auto start = Clock::now();
  auto third = pool_.GetClient(base::Context());
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().message(), "timeout waiting for available S3 client");
  EXPECT_GE(Clock::now() - start, 350ms);  // the idle wait, then the full one

  auto d1 = pool_.GetDownloader(base::Context());
  auto d2 = pool_.GetDownloader(base::Context());
  ASSERT_TRUE(d1 && d2);
  auto d3 = pool_.GetDownloader(base::Context());
  ASSERT_FALSE(d3);
  EXPECT_EQ(d3.error().message(), "timeout waiting for available S3 downloader");
}

TEST_F(ClientPoolTest, AFullPoolHandsOnWhatComesBackAndEndsOnCancel) {
  S3ClientPool pool(PoolTimings{.idle_wait = 10ms, .full_wait = 20s});
  ASSERT_TRUE(pool.Initialize(kEndpoint, "", "AKID", "secret", "", 1));
  auto only = pool.GetClient(base::Context());
  ASSERT_TRUE(only);
  const auto* const address = only->get().get();

  std::thread giver([&] {
    std::this_thread::sleep_for(50ms);
    only->reset();
  });
  auto next = pool.GetClient(base::Context());
  giver.join();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->get().get(), address);

  const auto ctx = base::Context::WithCancel(base::Context());
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    ctx.Cancel();
  });
  const auto start = Clock::now();
  auto waited = pool.GetClient(ctx);
  canceller.join();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().kind(), base::ErrorKind::kCanceled);
  EXPECT_EQ(waited.error().message(), "context canceled");  // unwrapped
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST_F(ClientPoolTest, AReturnThatDoesNotFitIsDropped) {
  initialize(2);
  // Grown past its queues' capacity: three are lent, the third back finds no room.
  pool_.SetPoolSize(3);
  std::vector<S3ClientPool::ClientLease> lent;
  for (int i = 0; i < 3; ++i)
    lent.push_back(client());
  EXPECT_EQ(pool_.ActiveCount(), 3);
  for (auto& c : lent) {
    c.reset();
  }
  EXPECT_EQ(pool_.ActiveCount(), 2);
  EXPECT_EQ(pool_.IdleClients(), 2u);

  // Nothing that this pool did not lend is taken or counted: another pool's lease goes back to
  // that pool, and an empty lease (moved from, or made empty) gives back nothing.
  S3ClientPool other;
  ASSERT_TRUE(other.Initialize(kEndpoint, "", "AKID", "secret", "", 1));
  {
    auto foreign = other.GetClient(base::Context());
    ASSERT_TRUE(foreign);
  }
  EXPECT_EQ(other.IdleClients(), 1u);
  {
    auto lease = client();
    const auto moved = std::move(lease);
    lease.reset();
    EXPECT_EQ(pool_.IdleClients(), 1u);
    S3ClientPool::DownloaderLease empty;
    empty.reset();
  }
  EXPECT_EQ(pool_.ActiveCount(), 2);
  EXPECT_EQ(pool_.IdleClients(), 2u);
}

// A lease gives its object back exactly once: when it goes, at reset(), or when another lease is
// moved into it; never again from the lease it was moved out of.
TEST_F(ClientPoolTest, ALeaseGivesItsObjectBackOnce) {
  initialize(2);
  {
    auto a = client();
    auto b = client();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(pool_.IdleClients(), 0u);
    a = std::move(b);
    EXPECT_EQ(pool_.IdleClients(), 1u);
    EXPECT_FALSE(b);
    b.reset();
    EXPECT_EQ(pool_.IdleClients(), 1u);
    a.reset();
    a.reset();
    EXPECT_EQ(pool_.IdleClients(), 2u);
  }
  EXPECT_EQ(pool_.IdleClients(), 2u);
  EXPECT_EQ(pool_.ActiveCount(), 2);
}

TEST_F(ClientPoolTest, CloseDropsTheIdleObjectsAndLendsNothingMore) {
  initialize(4);
  auto lent = client();
  pool_.Close();
  // 4 pairs made, 3 idle clients and 4 idle managers dropped.
  EXPECT_EQ(pool_.ActiveCount(), 4 - 7);
  auto got = pool_.GetClient(base::Context());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "S3 client pool is closed");
  // What comes back later is dropped too.
  lent.reset();
  EXPECT_EQ(pool_.ActiveCount(), 4 - 8);
  EXPECT_EQ(pool_.IdleClients(), 0u);
}

TEST_F(ClientPoolTest, ObjectsLentBeforeAReinitializationAreDroppedWhenTheyComeBack) {
  // Two projects' downloads overlap: the second re-initialises the pool with its own keys while
  // the first still holds a client and a manager.
  initialize(2);
  auto oldClient = client();
  const auto oldShared = oldClient.get();  // to look at once it went back
  auto oldDownloader = pool_.GetDownloader(base::Context());
  ASSERT_TRUE(oldDownloader);
  ASSERT_TRUE(pool_.Initialize(kEndpoint, "", "OTHER", "other", "", 3));
  auto fresh = client();  // room in the queue for what comes back
  oldClient.reset();
  oldDownloader->reset();
  EXPECT_EQ(pool_.ActiveCount(), 3);
  EXPECT_EQ(pool_.IdleClients(), 2u);
  EXPECT_EQ(pool_.IdleDownloaders(), 3u);

  // Every later borrower signs with the new keys.
  std::vector<S3ClientPool::ClientLease> clients;
  clients.push_back(std::move(fresh));
  while (pool_.IdleClients() > 0) {
    clients.push_back(client());
  }
  std::vector<S3ClientPool::DownloaderLease> downloaders;
  while (pool_.IdleDownloaders() > 0) {
    auto d = pool_.GetDownloader(base::Context());
    ASSERT_TRUE(d) << d.error().message();
    downloaders.push_back(std::move(*d));
  }
  for (const auto& c : clients) {
    ASSERT_TRUE(c);
    EXPECT_EQ(c->config().credentials.access_key_id, "OTHER");
  }
  for (const auto& d : downloaders) {
    EXPECT_EQ(d->client().config().credentials.access_key_id, "OTHER");
  }
  EXPECT_EQ(oldShared->config().credentials.access_key_id, "AKID");

  // What the new session lent comes back and is counted as before.
  clients.clear();
  downloaders.clear();
  EXPECT_EQ(pool_.ActiveCount(), 3);
  EXPECT_EQ(pool_.IdleClients(), 3u);
  EXPECT_EQ(pool_.IdleDownloaders(), 3u);
}

TEST_F(ClientPoolTest, SetPoolSizeSaysWhetherItGrewOrShrank) {
  base::LogCapture log;
  pool_.SetPoolSize(20);
  EXPECT_EQ(pool_.MaxSize(), 20);
  pool_.SetPoolSize(20);
  pool_.SetPoolSize(0);
  EXPECT_EQ(pool_.MaxSize(), 1);
  pool_.SetPoolSize(-5);
  EXPECT_EQ(pool_.MaxSize(), 1);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "S3 client pool size increased from 16 to 20",
                             "S3 client pool size decreased from 20 to 20",
                             "S3 client pool size decreased from 20 to 0",
                             "S3 client pool size decreased from 1 to -5",
                         }));
}

TEST_F(ClientPoolTest, BorrowersOnManyThreadsNeverShareAnObject) {
  initialize(4);
  std::mutex mu;
  std::set<storage::Client*> inUse;
  bool shared = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        auto got = pool_.GetClient(base::Context());
        if (!got) {
          continue;  // a timed-out borrower under load; the test is about sharing
        }
        {
          const std::lock_guard lock(mu);
          shared = shared || !inUse.insert(got->get().get()).second;
        }
        std::this_thread::sleep_for(1ms);
        {
          const std::lock_guard lock(mu);
          inUse.erase(got->get().get());
        }
        got->reset();
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_FALSE(shared);
  EXPECT_LE(pool_.ActiveCount(), 4);
}

}  // namespace
}  // namespace s3
