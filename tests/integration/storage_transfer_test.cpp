// The transfer pieces of the storage layer (ranged parallel get, multipart put, object stat)
// against a real S3 gateway (the devstack's radosgw on loopback), with a fault-injecting proxy in
// front of it for the retry and cancellation paths.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "base/read_file.h"
#include "storage/errors.h"
#include "storage/multipart_put.h"
#include "storage/object_stat.h"
#include "storage/parallel_get.h"
#include "storage/sigv4.h"
#include "support/fault_proxy.h"
#include "support/pattern_bytes.h"
#include "support/scoped_env.h"
#include "support/shared_radosgw.h"
#include "support/storage_probe.h"
#include "support/wait_until.h"

namespace storage {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Fault = support::FaultProxy::Fault;

// Drives the get, put and stat calls with objects of known bytes and compares what lands in files
// or in the bucket by digest, size, error text and request count. Every test gets a fresh bucket
// and a direct client; the ones about broken answers, refusals or request counts also put a proxy
// in front, add fault rules to it and read back its request log. Progress hooks do double duty:
// they record how the work was cut up, and they trigger a cancel or a replacement at a chosen
// byte. Thread counts taken before and after a transfer show that no thread outlives the call.
constexpr std::uint64_t kMiB = 1024 * 1024;

// Reads the whole file into memory before hashing, which suits the few megabytes used here. A file
// that cannot be opened gives no error of its own; it shows up as a digest that does not match.
std::string fileSha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return Sha256Hex(bytes.str());
}

// Threads of this process now.
int threadCount() {
  // Linux lists one directory per thread under /proc/self/task, so the number of entries is the
  // number of threads, the calling one included. The value is a snapshot and counts threads of the
  // whole process, so callers compare it with a count taken just before.
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                        std::filesystem::directory_iterator()));
}

// The chunks that a get reported written, checked as they come.
struct Written {
  // Parts run on several threads and may report at the same moment, so the hook changes the fields
  // below only under this lock. The tests read them without it, after the get has returned.
  std::mutex mu;
  std::uint64_t total = 0;
  std::uint64_t largest = 0;
  bool crossed_a_part = false;
  int peak_threads = 0;

  // The returned function keeps a pointer to this object, so the Written must outlive the get it
  // is handed to.
  std::function<void(std::uint64_t, std::uint64_t)> hook(std::uint64_t part_size) {
    return [this, part_size](std::uint64_t offset, std::uint64_t length) {
      // Counted before the lock is taken, so that reading the directory does not hold up the other
      // parts' reports.
      const int threads = threadCount();
      std::lock_guard lock(mu);
      total += length;
      largest = std::max(largest, length);
      // Compares the part of the first byte with the part of the last. With parts of 100'000, a
      // chunk of 30'000 at offset 90'000 ends at byte 119'999: part 0 against part 1, so it
      // crossed. The length must be at least 1, since for an empty chunk the subtraction would
      // step back into the previous part, or wrap around at offset 0.
      crossed_a_part |= offset / part_size != (offset + length - 1) / part_size;
      peak_threads = std::max(peak_threads, threads);
    };
  }
};

class StorageTransferTest : public ::testing::Test {
 protected:
  // A failed ASSERT here is fatal for the fixture, and GoogleTest then skips the test body, so the
  // tests use server_ and client_ without checking them again.
  void SetUp() override {
    server_ = support::SharedRadosgw();
    ASSERT_NE(server_, nullptr);
    client_ = makeClient(server_->endpoint);
    ASSERT_NE(client_, nullptr);
    bucket_ = support::TestBucketName("x-");  // one bucket per test
    auto created = client_->CreateBucket(ctx_, bucket_);
    ASSERT_TRUE(created) << created.error().message();
  }

  // Clients made here share transport_ and differ only in the endpoint. The function returns a
  // value, so it cannot use ASSERT: a failure is recorded with EXPECT and the caller gets a null
  // pointer.
  std::unique_ptr<Client> makeClient(const std::string& endpoint) const {
    auto client =
        Client::Create(ClientConfig{{server_->access_key_id, server_->secret_access_key, ""},
                                    server_->region,
                                    endpoint,
                                    transport_});
    EXPECT_TRUE(client) << client.error().message();
    return client ? std::move(*client) : nullptr;
  }

  // A proxy in front of the storage server, and a client that goes through it.
  const Client& throughProxy() {
    // Each call replaces both the proxy and its client, so a reference from an earlier call
    // dangles, and rules and logged requests start from nothing. The proxy has to exist first,
    // because the client needs its endpoint.
    proxy_ = std::make_unique<support::FaultProxy>(server_->endpoint);
    proxied_ = makeClient(proxy_->endpoint());
    return *proxied_;
  }

  // ASSERT returns from this helper only. After a failed upload the test is marked failed but
  // still runs on.
  void put(const std::string& key, std::string_view bytes) const {
    auto etag = client_->PutObject(ctx_, bucket_, key, BodyOf(bytes));
    ASSERT_TRUE(etag) << etag.error().message();
  }

  const support::Devstack::StorageServer* server_ = nullptr;
  std::shared_ptr<Transport> transport_ = std::make_shared<Transport>();
  std::unique_ptr<Client> client_;
  // Declared before proxied_, so on teardown the client goes first and the proxy it talks to after
  // it.
  std::unique_ptr<support::FaultProxy> proxy_;
  std::unique_ptr<Client> proxied_;
  std::string bucket_;
  base::Context ctx_;
  support::TempDir dir_;
};

TEST_F(StorageTransferTest, RangedGetAroundPartBoundaries) {
  constexpr std::uint64_t kPart = 100'000;
  constexpr std::size_t kBuffer = 30'000;  // not a divisor of the part: partial buffers flush
  constexpr int kInFlight = 3;
  const std::string source = support::PatternBytes(7 * kPart + 3);
  // Empty, a single byte, one byte either side of a part boundary, exactly one part, and seven
  // full parts with a short eighth. These are the sizes where rounding to parts can go wrong.
  for (const std::uint64_t size : {0ul, 1ul, kPart - 1, kPart, kPart + 1, 7 * kPart + 3}) {
    const std::string key = "obj-" + std::to_string(size);
    put(key, std::string_view(source).substr(0, size));
    const std::string expect = Sha256Hex(std::string_view(source).substr(0, size));
    // Rounds up: 100'001 bytes give 200'000 / 100'000 = 2 parts, 700'003 bytes give 8, and an
    // empty object gives 0, which is why the thread limit below is skipped for it.
    const std::uint64_t parts = (size + kPart - 1) / kPart;
    // The size known up front (every part at once), and not (the first part asks).
    for (const bool known : {true, false}) {
      SCOPED_TRACE(fmt::format("size {}, size known {}", size, known));
      const std::string path = fmt::format("{}/{}-{}", dir_.path(), size, known);
      auto file = PositionalFile::Create(path);
      ASSERT_TRUE(file);
      Written written;
      // Taken after the upload, so any thread the shared transport started for it and keeps is
      // already in the count and is not blamed on the get.
      const int threads_before = threadCount();
      ParallelGetOptions options{.part_size = kPart,
                                 .parts_in_flight = kInFlight,
                                 .write_buffer_size = kBuffer,
                                 .on_written = written.hook(kPart)};
      if (known)
        options.object_size = size;
      auto got = ParallelGet(ctx_, *client_, bucket_, key, *file, options);
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, size);
      EXPECT_EQ(fileSha256(path), expect);
      // The digest alone would not notice a range written twice with the same bytes; the sum of
      // the reported lengths does.
      EXPECT_EQ(written.total, size);
      EXPECT_LE(written.largest, kBuffer);
      EXPECT_FALSE(written.crossed_a_part);
      // Never more part threads than parts: the calling thread is one of them.
      if (parts > 0) {
        // With 8 parts and 3 in flight at most 2 threads may be added; with a single part none
        // may, as the calling thread does the work itself.
        EXPECT_LE(written.peak_threads - threads_before,
                  static_cast<int>(std::min<std::uint64_t>(kInFlight, parts)) - 1);
      }
      EXPECT_EQ(threadCount(), threads_before);
    }
  }
}

// Five parts, the last of only 5 bytes, are fetched two at a time while the proxy spoils two of
// the answers. The get must still succeed, with the right digest and with no range reported twice.
TEST_F(StorageTransferTest, APartComesBackAfterAResetOrSlowDown) {
  constexpr std::uint64_t kPart = 256 * 1024;
  const std::string source = support::PatternBytes(4 * kPart + 5);
  put("obj", source);
  const Client& proxied = throughProxy();
  struct Case {
    std::string name;
    Fault fault;
  };
  for (const Case& c :
       {Case{"reset mid-body", Fault::kResetResponse}, Case{"503 SlowDown", Fault::kSlowDown}}) {
    SCOPED_TRACE(c.name);
    // The cut after 100'000 bytes falls inside a part of 262'144 and past the first 65'536-byte
    // buffer, so when the connection breaks some of the part is already on disk and some is not.
    proxy_->Add({.fault = c.fault, .method = "GET", .times = 2, .after_bytes = 100'000});
    const std::string path = dir_.path() + "/" + std::to_string(static_cast<int>(c.fault));
    auto file = PositionalFile::Create(path);
    ASSERT_TRUE(file);
    Written written;
    auto got = ParallelGet(ctx_, proxied, bucket_, "obj", *file,
                           {.part_size = kPart,
                            .parts_in_flight = 2,
                            .write_buffer_size = 64 * 1024,
                            .retry = RetryPolicy::Standard(),
                            .on_written = written.hook(kPart)});
    ASSERT_TRUE(got) << got.error().message();
    // Shows that both faults really struck. Without this a get that never met them would pass as
    // well.
    EXPECT_EQ(proxy_->Applied(c.fault), 2);
    EXPECT_EQ(fileSha256(path), Sha256Hex(source));
    // A reset part resumes where it broke off: no byte is written twice.
    EXPECT_EQ(written.total, source.size());
  }

  // Without retries the first refusal ends the download, with its code kept.
  proxy_->Add({.fault = Fault::kSlowDown, .method = "GET", .times = 1});
  auto file = PositionalFile::Create(dir_.path() + "/no-retry");
  ASSERT_TRUE(file);
  // With one part in flight it is certain that part 1 meets the refusal, so the whole message can
  // be compared. The 1'048'581 bytes make 5 parts of 262'144, hence \"1 of 5\".
  auto refused =
      ParallelGet(ctx_, proxied, bucket_, "obj", *file,
                  {.part_size = kPart, .parts_in_flight = 1, .object_size = source.size()});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "part 1 of 5: SlowDown: Please reduce your request rate. (status 503, request id "
            "fault-proxy)");
  EXPECT_EQ(ServiceErrorCode(refused.error()), "SlowDown");
}

TEST_F(StorageTransferTest, AMissingKeyIsNotRetried) {
  const Client& proxied = throughProxy();
  auto file = PositionalFile::Create(dir_.path() + "/missing");
  ASSERT_TRUE(file);
  // Asked without a size, the first request's refusal comes back as it is; with a size, as the
  // part's.
  auto probed =
      ParallelGet(ctx_, proxied, bucket_, "missing", *file, {.retry = RetryPolicy::Standard()});
  ASSERT_FALSE(probed);
  ASSERT_NE(AsServiceError(probed.error()), nullptr) << probed.error().message();
  EXPECT_EQ(AsServiceError(probed.error())->code, "NoSuchKey");
  auto sized = ParallelGet(ctx_, proxied, bucket_, "missing", *file,
                           {.object_size = 10, .retry = RetryPolicy::Standard()});
  ASSERT_FALSE(sized);
  EXPECT_TRUE(sized.error().message().starts_with("part 1 of 1: NoSuchKey"))
      << sized.error().message();
  // One request for each of the two gets, although both allow retries: a missing key is a final
  // answer. The proxy is new in this test, so its log holds nothing else.
  EXPECT_EQ(proxy_->Requests().size(), 2u);
}

// The object is overwritten from inside the progress hook at a chosen byte, and the get must then
// stop with status 412 instead of joining two versions in one file. The two cases differ in which
// request is the first to meet the new version: the next part's, or the retry of the same part.
TEST_F(StorageTransferTest, AnObjectReplacedMidDownloadFailsItWithNoByteOfTheNewVersion) {
  constexpr std::uint64_t kPart = 256 * 1024;
  constexpr std::size_t kBuffer = 64 * 1024;
  // Both versions have the same length but different bytes, so the size cannot give the
  // replacement away.
  const std::string first = support::PatternBytes(3 * kPart, 1);
  const std::string second = support::PatternBytes(3 * kPart, 2);
  // The replacement goes over a transport of its own: it is sent from the download's progress
  // hook, on the download transport's thread.
  auto replacer =
      Client::Create(ClientConfig{{server_->access_key_id, server_->secret_access_key, ""},
                                  server_->region,
                                  server_->endpoint});
  ASSERT_TRUE(replacer);
  const Client& proxied = throughProxy();
  struct Case {
    std::string name;
    bool broken_first_answer;  // cut after 100'000 bytes, so that the part is retried
    std::uint64_t replace_at;  // once this many bytes of the object are written
    std::string error;
  };
  // In the first case the swap happens when part 1 is complete, so the request for part 2 is the
  // one refused. In the second it happens at 65'536 bytes, before the cut at 100'000, so the retry
  // of part 1 is refused.
  for (const Case& c : {
           Case{"between parts", false, kPart,
                "part 2 of 3: object changed during download: PreconditionFailed"},
           Case{"before a part's retry", true, kBuffer,
                "part 1 of 3: object changed during download: PreconditionFailed"},
       }) {
    SCOPED_TRACE(c.name);
    put("obj", first);
    if (c.broken_first_answer)
      proxy_->Add({.fault = Fault::kResetResponse, .method = "GET", .after_bytes = 100'000});
    const std::string path = dir_.path() + "/" + c.name;
    auto file = PositionalFile::Create(path);
    ASSERT_TRUE(file);
    std::optional<base::Result<std::string>> replaced;
    auto got = ParallelGet(ctx_, c.broken_first_answer ? proxied : *client_, bucket_, "obj", *file,
                           {.part_size = kPart,
                            .parts_in_flight = 1,
                            .write_buffer_size = kBuffer,
                            .object_size = first.size(),
                            .retry = RetryPolicy::Standard(),
                            .on_written = [&](std::uint64_t offset, std::uint64_t length) {
                              // The put runs to its end before the hook returns, so the download's
                              // next request is sure to find the new object. Testing the optional
                              // keeps a second report at the same position from sending it again.
                              if (offset + length == c.replace_at && !replaced)
                                replaced =
                                    (*replacer)->PutObject(ctx_, bucket_, "obj", BodyOf(second));
                            }});
    // Checks two things: that the hook reached its position at all, and that the put it sent
    // succeeded. Otherwise the failure expected below would prove nothing.
    ASSERT_TRUE(replaced && *replaced) << "the object was not replaced";
    EXPECT_EQ(proxy_->Applied(Fault::kResetResponse), c.broken_first_answer ? 1 : 0);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message().starts_with(c.error)) << got.error().message();
    EXPECT_EQ(got.error().http_status(), 412);
    ASSERT_TRUE(file->Close());
    auto written = base::ReadFile(path);
    ASSERT_TRUE(written);
    // At least the bytes up to the replacement must be there, or the prefix comparison below could
    // pass on an empty file.
    ASSERT_GE(written->size(), c.replace_at);
    EXPECT_TRUE(*written == first.substr(0, written->size())) << "bytes of the new version written";
  }
}

// Covers a cancel while bytes are flowing and a cancel while nothing arrives at all. In both the
// get must end within two seconds of the cancel, with the cancellation as its error.
TEST_F(StorageTransferTest, CancellingAGetEndsEveryPartPromptly) {
  constexpr std::uint64_t kPart = 1 * kMiB;
  const std::string source = support::PatternBytes(24 * kMiB);
  put("big", source);

  // Mid-transfer: cancelled from the progress hook once 2 MiB are on disk.
  {
    auto file = PositionalFile::Create(dir_.path() + "/big");
    ASSERT_TRUE(file);
    // A context of its own, so that cancelling it leaves the fixture's ctx_ usable for the second
    // half.
    const base::Context ctx = base::Context::WithCancel(ctx_);
    std::atomic<std::uint64_t> written = 0;
    // Holds the clock's ticks, because the hook writes it on one thread and the test reads it on
    // another. Zero means not cancelled yet.
    std::atomic<Clock::rep> cancelled_at = 0;
    const int threads_before = threadCount();
    auto got = ParallelGet(ctx, *client_, bucket_, "big", *file,
                           {.part_size = kPart,
                            .parts_in_flight = 4,
                            .write_buffer_size = 64 * 1024,
                            .object_size = source.size(),
                            .retry = RetryPolicy::Standard(),
                            .on_written = [&](std::uint64_t, std::uint64_t length) {
                              if ((written += length) >= 2 * kMiB && cancelled_at == 0) {
                                cancelled_at = Clock::now().time_since_epoch().count();
                                ctx.Cancel();
                              }
                            }});
    const auto ended = Clock::now();
    ASSERT_FALSE(got);
    EXPECT_TRUE(base::Is(got.error(), base::ErrorKind::kCanceled)) << got.error().message();
    EXPECT_LT(ended - Clock::time_point(Clock::duration(cancelled_at.load())), 2s);
    // Fewer bytes than the object has: the get was really cut short, and did not finish first and
    // report the cancel afterwards.
    EXPECT_LT(written.load(), source.size());
    EXPECT_EQ(threadCount(), threads_before);
  }

  // A server that holds every request: the parts end with the cancel, and none is retried.
  {
    const Client& proxied = throughProxy();
    // The limit is far above the four requests expected, so a retry would be held and counted too,
    // and the final count would show it.
    proxy_->Add({.fault = Fault::kStall, .method = "GET", .times = 100});
    auto file = PositionalFile::Create(dir_.path() + "/stalled");
    ASSERT_TRUE(file);
    const base::Context ctx = base::Context::WithCancel(ctx_);
    // Cancelled once all four parts are held (a busy machine may take a while to send them).
    std::atomic<Clock::rep> cancelled_at{0};
    // The get blocks this thread, so the cancel has to come from another one. If four requests are
    // never held, the wait gives up after 10 seconds and cancels anyway; the test then ends with a
    // failed count instead of hanging.
    std::thread canceller([&] {
      support::WaitUntil([&] { return proxy_->Applied(Fault::kStall) == 4; }, 10s);
      cancelled_at = Clock::now().time_since_epoch().count();
      ctx.Cancel();
    });
    auto got = ParallelGet(ctx, proxied, bucket_, "big", *file,
                           {.part_size = kPart,
                            .parts_in_flight = 4,
                            .object_size = source.size(),
                            .retry = RetryPolicy::Standard()});
    const auto ended = Clock::now();
    // Joined before the first ASSERT, because leaving the scope with a joinable std::thread would
    // end the whole process. The end time is taken earlier, so the join does not count towards the
    // two seconds.
    canceller.join();
    ASSERT_FALSE(got);
    EXPECT_TRUE(base::Is(got.error(), base::ErrorKind::kCanceled)) << got.error().message();
    EXPECT_LT(ended - Clock::time_point(Clock::duration(cancelled_at.load())), 2s);
    EXPECT_EQ(proxy_->Applied(Fault::kStall), 4);
  }
}

// One source file serves every size: the put is told how many bytes to send and must stop there,
// even though the file goes on. Each object is then checked by stat, by its raw headers and by
// downloading it again.
TEST_F(StorageTransferTest, MultipartPutAroundPartBoundaries) {
  const std::string source = support::PatternBytes(3 * kMinPartSize + 7, 3);
  const std::string path = dir_.WriteFile("source.bin", source);
  for (const std::uint64_t size :
       {0ul, 1ul, kMinPartSize - 1, kMinPartSize, kMinPartSize + 1, 3 * kMinPartSize + 7}) {
    SCOPED_TRACE(fmt::format("size {}", size));
    const std::string key = "put-" + std::to_string(size);
    auto file = PositionalFile::OpenForReading(path);
    ASSERT_TRUE(file);
    // The hook reports the bytes of each step, not a running total, and parts may report at the
    // same time, hence an atomic sum.
    std::atomic<std::uint64_t> sent = 0;
    auto etag = MultipartPut(ctx_, *client_, bucket_, key, *file, size,
                             {.part_size = kMinPartSize,
                              .parts_in_flight = 3,
                              .on_sent = [&](std::uint64_t bytes) { sent += bytes; }});
    ASSERT_TRUE(etag) << etag.error().message();
    EXPECT_EQ(sent.load(), size);

    auto stat = Stat(ctx_, *client_, *ParseUrl(fmt::format("s3://{}/{}", bucket_, key)));
    ASSERT_TRUE(stat) << stat.error().message();
    EXPECT_EQ(stat->size, size);
    // Up to one part: a single PUT, whose ETag is the MD5; above: "-<parts>". radosgw leaves the
    // ETag out of a multipart completion's answer; where one is given, it is the object's.
    const std::uint64_t parts = (size + kMinPartSize - 1) / kMinPartSize;
    if (parts <= 1) {
      EXPECT_EQ(*etag, stat->etag);
      EXPECT_EQ(etag->find('-'), std::string::npos) << *etag;
    } else {
      EXPECT_TRUE(etag->empty() || *etag == stat->etag) << *etag;
      // The quote in the expected ending belongs to the ETag, which is stored with its quotes. One
      // byte more than the minimum gives 2 parts and an ending of -2\", three minimum parts and 7
      // bytes give -4\".
      EXPECT_TRUE(stat->etag.ends_with(fmt::format("-{}\"", parts))) << stat->etag;
    }

    // A signed request made without the client under test, so the headers are seen just as the
    // server sends them.
    const net::HttpResponse head =
        support::SignedStorageRequest(*server_, bucket_, "HEAD", key, {});
    EXPECT_EQ(head.HeaderValue("Content-Type"), "application/octet-stream");
    for (const net::Header& header : head.headers)
      EXPECT_FALSE(header.name.starts_with("x-amz-meta-")) << header.name;

    const std::string back = fmt::format("{}/back-{}", dir_.path(), size);
    auto out = PositionalFile::Create(back);
    ASSERT_TRUE(out);
    // The download cuts the object at other offsets than the upload did, so an error in where a
    // part was placed cannot cancel itself out.
    auto got = ParallelGet(ctx_, *client_, bucket_, key, *out,
                           {.part_size = kMiB + 3, .parts_in_flight = 4, .object_size = size});
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(fileSha256(back), Sha256Hex(std::string_view(source).substr(0, size)));
  }
  // Counted over the whole bucket after all sizes, so an upload left open by any of them is found
  // here.
  EXPECT_EQ(support::OpenMultipartUploads(*server_, bucket_), 0);
}

// Three parts, the last of 1000 bytes, fail in turn while a part is sent, when a part is answered,
// and at completion. After each failure no upload may stay open, no object may exist, and the
// error must say which step failed.
TEST_F(StorageTransferTest, AFailedPutIsAbortedWithTheServiceErrorInside) {
  const std::uint64_t size = 2 * kMinPartSize + 1000;
  const std::string path = dir_.WriteFile("source.bin", support::PatternBytes(size, 5));
  const Client& proxied = throughProxy();
  struct Case {
    std::string name;
    support::FaultProxy::Rule rule;
    std::string message_start;
    std::string code;  // of the service error inside; empty for a cut connection
  };
  // The rules pick a request by its method and a piece of its target. The POST that opens an
  // upload carries no uploadId yet, so the last rule lets it pass and strikes only the completion.
  // The cut connection never brought an answer from the service, which is why its expected code is
  // empty.
  const std::vector<Case> cases = {
      {"a part cut mid-body",
       {.fault = Fault::kResetRequest,
        .method = "PUT",
        .target_contains = "partNumber=2",
        .after_bytes = kMiB},
       "part 2 of 3: PUT ",
       ""},
      {"a part refused",
       {.fault = Fault::kSlowDown, .method = "PUT", .target_contains = "partNumber=3"},
       "part 3 of 3: SlowDown: Please reduce your request rate.",
       "SlowDown"},
      {"completion refused",
       {.fault = Fault::kSlowDown, .method = "POST", .target_contains = "uploadId="},
       "complete multipart upload: SlowDown: ",
       "SlowDown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    proxy_->Add(c.rule);
    // The proxy's log keeps growing from case to case, so the count below starts from this
    // position.
    const std::size_t requests_before = proxy_->Requests().size();
    auto file = PositionalFile::OpenForReading(path);
    ASSERT_TRUE(file);
    auto etag = MultipartPut(ctx_, proxied, bucket_, "failed", *file, size,
                             {.part_size = kMinPartSize, .parts_in_flight = 2});
    ASSERT_FALSE(etag);
    EXPECT_TRUE(etag.error().message().starts_with(c.message_start)) << etag.error().message();
    EXPECT_EQ(ServiceErrorCode(etag.error()), c.code);
    EXPECT_EQ(support::OpenMultipartUploads(*server_, bucket_), 0);
    // Asked through the direct client, which keeps this request out of the proxy's log and away
    // from its rules.
    auto object = client_->HeadObject(ctx_, bucket_, "failed");
    ASSERT_FALSE(object);
    EXPECT_EQ(ServiceErrorCode(object.error()), "NoSuchKey");
    // No library-level retries: the broken request went out once.
    const std::vector<std::string> requests = proxy_->Requests();
    EXPECT_EQ(std::count_if(requests.begin() + static_cast<std::ptrdiff_t>(requests_before),
                            requests.end(),
                            [&](const std::string& request) {
                              return request.starts_with(c.rule.method + " ") &&
                                     request.find(c.rule.target_contains) != std::string::npos;
                            }),
              1);
  }
}

// The check before completion judges the bytes that would be stored. For a body of one part it
// runs before anything is sent: a body that changed while it was read is refused with no request,
// and the object already at the key stays as it was.
TEST_F(StorageTransferTest, AOnePartBodyThatFailsItsCheckSendsNothingAndKeepsTheStoredObject) {
  put("kept", "the good copy");
  // Exactly one part long, the largest body that still goes out as a single put.
  const std::string path = dir_.WriteFile("source.bin", support::PatternBytes(kMinPartSize, 9));
  auto file = PositionalFile::OpenForReading(path);
  ASSERT_TRUE(file);
  // Taken before the put reads anything, so that the append made during the first read counts as a
  // change.
  const auto before = file->CurrentVersion();
  ASSERT_TRUE(before);
  // Another program appends to the file while the put reads it.
  struct ChangedWhileRead final : PositionalReader {
    PositionalFile& file;
    explicit ChangedWhileRead(PositionalFile& f) : file(f) {}
    base::Result<std::size_t> ReadAt(std::uint64_t offset, std::span<char> into) override {
      // The stream is a temporary, closed and flushed at the end of this statement, so the file
      // has already changed when the read below runs. The text goes behind the bytes being
      // uploaded: what is read stays the same and only the file's version tells of the change.
      std::ofstream(file.path(), std::ios::app) << "more";
      return file.ReadAt(offset, into);
    }
  } body(*file);
  const Client& proxied = throughProxy();
  auto etag = MultipartPut(ctx_, proxied, bucket_, "kept", body, kMinPartSize,
                           {.part_size = kMinPartSize, .before_complete = [&]() -> base::Status {
                              // A version that cannot be read counts as changed, so the put goes
                              // ahead only on a positive match.
                              if (auto now = file->CurrentVersion(); now && *now == *before)
                                return {};
                              return base::Fail("the file changed");
                            }});
  ASSERT_FALSE(etag);
  EXPECT_EQ(etag.error().message(), "the file changed");
  EXPECT_TRUE(proxy_->Requests().empty()) << ::testing::PrintToString(proxy_->Requests());
  std::string stored;
  ASSERT_TRUE(client_->GetObject(ctx_, bucket_, "kept", std::nullopt,
                                 [&](std::uint64_t, std::string_view chunk) -> base::Status {
                                   stored.append(chunk);
                                   return {};
                                 }));
  EXPECT_EQ(stored, "the good copy");
}

// The cancel comes from the progress hook with two parts in flight. The put must report it
// promptly, stop its threads and still clear the upload away on the server.
TEST_F(StorageTransferTest, ACancelledPutIsAborted) {
  const std::uint64_t size = 4 * kMinPartSize;
  const std::string path = dir_.WriteFile("source.bin", support::PatternBytes(size, 7));
  auto file = PositionalFile::OpenForReading(path);
  ASSERT_TRUE(file);
  const base::Context ctx = base::Context::WithCancel(ctx_);
  std::atomic<std::uint64_t> sent = 0;
  std::atomic<Clock::rep> cancelled_at = 0;
  // The abort's Context has a deadline, whose timer thread the process starts once and keeps:
  // started here, it is not counted as the put's.
  (void)base::Context::WithTimeout(ctx_, 1h);
  const int threads_before = threadCount();
  auto etag = MultipartPut(
      ctx, *client_, bucket_, "cancelled", *file, size,
      {.part_size = kMinPartSize, .parts_in_flight = 2, .on_sent = [&](std::uint64_t bytes) {
         if ((sent += bytes) >= 6 * kMiB && cancelled_at == 0) {
           cancelled_at = Clock::now().time_since_epoch().count();
           ctx.Cancel();
         }
       }});
  const auto ended = Clock::now();
  ASSERT_FALSE(etag);
  EXPECT_TRUE(base::Is(etag.error(), base::ErrorKind::kCanceled)) << etag.error().message();
  EXPECT_LT(ended - Clock::time_point(Clock::duration(cancelled_at.load())), 2s);
  EXPECT_LT(sent.load(), size);
  EXPECT_EQ(threadCount(), threads_before);
  // The abort is a request of its own, sent after ctx was cancelled. It must not depend on that
  // context, or the upload would stay open here.
  EXPECT_EQ(support::OpenMultipartUploads(*server_, bucket_), 0);
}

TEST_F(StorageTransferTest, StatOfAnObjectAndOfAMissingOne) {
  put("dir/a.txt", "hello");
  auto stat = Stat(ctx_, *client_, *ParseUrl(fmt::format("s3://{}/dir/a.txt", bucket_)));
  ASSERT_TRUE(stat) << stat.error().message();
  EXPECT_EQ(stat->size, 5u);
  // The MD5 of \"hello\", inside the quotes that belong to an ETag.
  EXPECT_EQ(stat->etag, "\"5d41402abc4b2a76b9719d911017c592\"");
  EXPECT_FALSE(stat->is_dir);
  // Five minutes in either direction leave room for a server clock that differs from this
  // machine's.
  EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - stat->mod_time.Sys()), 5min);

  auto missing = Stat(ctx_, *client_, *ParseUrl(fmt::format("s3://{}/dir/b.txt", bucket_)));
  ASSERT_FALSE(missing);
  EXPECT_EQ(ServiceErrorCode(missing.error()), "NoSuchKey");

  // A local path goes to the local file.
  const std::string local = dir_.WriteFile("l.bin", "1234");
  auto local_stat = Stat(ctx_, *client_, *ParseUrl(local));
  ASSERT_TRUE(local_stat) << local_stat.error().message();
  EXPECT_EQ(local_stat->size, 4u);
}

}  // namespace
}  // namespace storage
