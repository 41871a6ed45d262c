// The storage client against a real S3 gateway (the devstack's radosgw on loopback), which checks
// signatures, answers ranges exactly and enforces the multipart rules.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

#include "storage/client.h"
#include "storage/errors.h"
#include "support/pattern_bytes.h"
#include "support/shared_radosgw.h"

namespace storage {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// 64 bits wide, so sizes computed from it have the same type as offsets and object sizes.
constexpr std::uint64_t kMiB = 1024 * 1024;

// The whole answer of a GET, as the sink saw it: bytes placed at their offsets.
struct Collected {
  std::string bytes;
  // UINT64_MAX stands for "no chunk yet"; zero would not do, as it is the usual first offset.
  std::uint64_t first_offset = UINT64_MAX;
  // The sink holds a pointer to this object, which must stay in place and alive until the GET has
  // ended. One Collected serves one answer: a second one would be appended to the first and fail
  // the order check.
  ObjectSink sink() {
    return [this](std::uint64_t offset, std::string_view chunk) {
      if (first_offset == UINT64_MAX)
        first_offset = offset;
      // Each chunk must start where the last one ended: with a first offset of 990 and 4 bytes
      // held, the next has to come at 994. A gap, overlap or repeat is recorded as a failure, but
      // the transfer goes on.
      EXPECT_EQ(offset, first_offset + bytes.size()) << "bytes out of order";
      bytes += chunk;
      return base::Status();
    };
  }
};

// The tests share one gateway but each has its own bucket, so the same keys can be used in several
// tests without meeting. put and get cover the common calls on client_; refusals are read through
// serviceError.
class StorageClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = support::SharedRadosgw();
    ASSERT_NE(server_, nullptr);
    client_ = makeClient(server_->secret_access_key);
    ASSERT_NE(client_, nullptr);
    bucket_ = support::TestBucketName("t-");  // one bucket per test
    auto created = client_->CreateBucket(ctx_, bucket_);
    ASSERT_TRUE(created) << created.error().message();
  }

  // Only the secret varies, so a client with a wrong one differs from client_ in nothing else.
  // Returns null when creation fails, which callers check before use.
  std::unique_ptr<Client> makeClient(const std::string& secret) const {
    auto client = Client::Create(ClientConfig{
        {server_->access_key_id, secret, ""}, server_->region, server_->endpoint, transport_});
    EXPECT_TRUE(client) << client.error().message();
    return client ? std::move(*client) : nullptr;
  }

  // Returns the ETag with its quotes, or an empty string after recording the failure.
  std::string put(std::string_view key, std::string_view bytes) const {
    auto etag = client_->PutObject(ctx_, bucket_, key, BodyOf(bytes));
    EXPECT_TRUE(etag) << etag.error().message();
    return etag.value_or("");
  }

  // Leaves the result unchecked, so that it serves the tests that expect a refusal too. No range
  // means the whole object.
  base::Result<GetObjectResult> get(std::string_view key, std::optional<ByteRange> range,
                                    Collected& into) const {
    return client_->GetObject(ctx_, bucket_, key, range, into.sink());
  }

  // The service error that `err` is, or a failure naming what it is instead.
  static const ServiceError& serviceError(const base::Error& err) {
    // Static, so the reference returned for an error of another kind stays valid. Its fields are
    // the defaults, and the caller's own checks then fail without a null being read.
    static const ServiceError kNone;
    const ServiceError* found = AsServiceError(err);
    EXPECT_NE(found, nullptr) << "not a storage service error: " << err.message();
    return found != nullptr ? *found : kNone;
  }

  // Borrowed from the shared server, not owned by the test.
  const support::Devstack::StorageServer* server_ = nullptr;
  // Passed to every client that makeClient builds, so a second client in a test uses the same
  // transport.
  std::shared_ptr<Transport> transport_ = std::make_shared<Transport>();
  std::unique_ptr<Client> client_;
  std::string bucket_;
  // Never cancelled itself; the test that cancels derives a context of its own from it.
  base::Context ctx_;
};

TEST_F(StorageClientTest, ObjectRoundTripWithAKeyThatNeedsEncoding) {
  // Spaces, '+', '%', '~', UTF-8 and doubled slashes all have to be encoded (or kept) the same way
  // in the URL and in the signature.
  const std::string key = "dir/a b+c%41~é//x.txt";
  const std::string etag = put(key, "hello world");
  // The quotes are part of the value, and HEAD and GET have to give it back with them.
  EXPECT_EQ(etag, "\"5eb63bbbe01eeed093cb22bb8f5acdc3\"");  // MD5 of the body

  auto head = client_->HeadObject(ctx_, bucket_, key);
  ASSERT_TRUE(head) << head.error().message();
  EXPECT_EQ(head->size, 11u);
  EXPECT_EQ(head->etag, etag);
  const auto age = std::chrono::system_clock::now() - head->last_modified.Sys();
  // The absolute value allows for a server clock on either side of the local one.
  EXPECT_LT(std::chrono::abs(age), 5min);

  Collected whole;
  auto got = get(key, std::nullopt, whole);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(whole.bytes, "hello world");
  EXPECT_EQ(got->object_size, 11u);
  EXPECT_EQ(got->etag, etag);

  ASSERT_TRUE(client_->DeleteObject(ctx_, bucket_, key));
  auto gone = client_->HeadObject(ctx_, bucket_, key);
  ASSERT_FALSE(gone);
  EXPECT_EQ(serviceError(gone.error()).code, "NoSuchKey");
  // Deleting what is not there succeeds, as S3 has it.
  EXPECT_TRUE(client_->DeleteObject(ctx_, bucket_, key));
}

TEST_F(StorageClientTest, RangesAreDeliveredAtTheirOffsets) {
  const std::string bytes = support::PatternBytes(1000);
  put("obj", bytes);
  // A range is an offset and a length, not a first and last byte: {2, 5} covers bytes 2 to 6 of
  // the object.
  struct Case {
    ByteRange range;
    std::uint64_t expect_offset;
    std::uint64_t expect_length;
  };
  for (const Case& c :
       {Case{{0, 1}, 0, 1}, Case{{2, 5}, 2, 5}, Case{{999, 1}, 999, 1}, Case{{0, 1000}, 0, 1000},
        // Past the end: the server answers the part that exists.
        Case{{990, 100}, 990, 10}}) {
    Collected part;
    auto got = get("obj", c.range, part);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(part.first_offset, c.expect_offset);
    EXPECT_EQ(part.bytes, bytes.substr(c.expect_offset, c.expect_length));
    // `bytes` counts what was delivered and `object_size` is the full size: for {990, 100} they
    // are 10 and 1000.
    EXPECT_EQ(got->bytes, c.expect_length);
    EXPECT_EQ(got->object_size, 1000u);
  }
  Collected none;
  // The last byte is at 999, so a range starting at 1000 holds nothing that exists and is refused,
  // while {990, 100} overlaps the object and is cut short.
  auto beyond = get("obj", ByteRange{1000, 1}, none);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(serviceError(beyond.error()).code, "InvalidRange");
  EXPECT_EQ(beyond.error().http_status(), 416);
  // The body of the error answer must not reach the sink as if it were object data.
  EXPECT_EQ(none.bytes, "");
}

TEST_F(StorageClientTest, EmptyObject) {
  put("empty", "");
  auto head = client_->HeadObject(ctx_, bucket_, "empty");
  ASSERT_TRUE(head) << head.error().message();
  EXPECT_EQ(head->size, 0u);
  Collected whole;
  // Asked for without a range, since no byte range can be satisfied in an object of zero bytes.
  auto got = get("empty", std::nullopt, whole);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->bytes, 0u);
  EXPECT_EQ(whole.bytes, "");
}

TEST_F(StorageClientTest, RefusalsAreServiceErrorsWithCodeStatusAndRequestId) {
  Collected none;
  struct Case {
    std::string name;
    // Held by value, so the errors are still alive when the loop below takes references to them.
    base::Result<GetObjectResult> result;
    std::string code;
    int status;
  };
  const std::unique_ptr<Client> wrong_secret = makeClient("not-the-secret");
  ASSERT_NE(wrong_secret, nullptr);
  // Kept out of the table because two codes are accepted for it. All the GETs here can share one
  // sink, as a refusal delivers no bytes.
  const auto wrong = wrong_secret->GetObject(ctx_, bucket_, "x", std::nullopt, none.sink());
  std::vector<Case> cases;
  cases.push_back({"missing key", get("missing", std::nullopt, none), "NoSuchKey", 404});
  cases.push_back({"missing bucket",
                   client_->GetObject(ctx_, "no-such-bucket-here", "k", std::nullopt, none.sink()),
                   "NoSuchBucket", 404});
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result) << c.name;
    const ServiceError& err = serviceError(c.result.error());
    EXPECT_EQ(err.code, c.code) << c.name;
    EXPECT_EQ(err.status, c.status) << c.name;
    EXPECT_FALSE(err.request_id.empty()) << c.name;
    EXPECT_TRUE(c.result.error().message().starts_with(c.code)) << c.result.error().message();
    // The message starts with the code and carries the status and request ID in brackets, as in
    // "(status 404, request id ...)", so one log line is enough to trace a request.
    EXPECT_NE(c.result.error().message().find(
                  fmt::format("(status {}, request id {})", c.status, err.request_id)),
              std::string::npos)
        << c.result.error().message();
    // The status can also be read from the general error, without first turning it into a
    // ServiceError.
    EXPECT_EQ(c.result.error().http_status(), c.status);
  }
  // A signature made with the wrong secret is refused. radosgw says SignatureDoesNotMatch, or
  // AccessDenied when its STS is on (as the devstack runs it).
  ASSERT_FALSE(wrong);
  const ServiceError& refused = serviceError(wrong.error());
  EXPECT_TRUE(refused.code == "SignatureDoesNotMatch" || refused.code == "AccessDenied")
      << refused.code;
  EXPECT_EQ(refused.status, 403);
  // HEAD answers have no body: the code comes from the status.
  auto head = client_->HeadObject(ctx_, bucket_, "missing");
  ASSERT_FALSE(head);
  EXPECT_EQ(serviceError(head.error()).code, "NoSuchKey");
  // With no code or message to read, 404 becomes NoSuchKey and the text is the standard phrase for
  // the status.
  EXPECT_TRUE(head.error().message().starts_with("NoSuchKey: Not Found (status 404"))
      << head.error().message();
  auto head_denied = wrong_secret->HeadObject(ctx_, bucket_, "missing");
  ASSERT_FALSE(head_denied);
  // Here one code is certain: it is derived from the 403, whereas the GET above reports whichever
  // code the server wrote in its body.
  EXPECT_EQ(serviceError(head_denied.error()).code, "AccessDenied");
}

TEST_F(StorageClientTest, ListingPagesPrefixesAndOddKeys) {
  for (const char* key : {"a/1", "a/2", "a/3", "b/1", "c", "d e+f%20"})
    put(key, key);

  // The delimiter folds every key with a slash into its prefix: a/1, a/2 and a/3 become "a/" and
  // b/1 becomes "b/". Only the two keys without a slash remain as objects.
  auto grouped = client_->ListObjectsV2(ctx_, bucket_, {.delimiter = "/"});
  ASSERT_TRUE(grouped) << grouped.error().message();
  ASSERT_EQ(grouped->objects.size(), 2u);
  EXPECT_EQ(grouped->objects[0].key, "c");
  EXPECT_EQ(grouped->objects[0].size, 1u);
  // Each object's content is its own key, so this is the MD5 of "c" and the size is 1.
  EXPECT_EQ(grouped->objects[0].etag, "\"4a8a08f09d37b73795649038408b5f33\"");
  EXPECT_FALSE(grouped->objects[0].last_modified.IsZero());
  EXPECT_EQ(grouped->objects[1].key, "d e+f%20");  // decoded exactly
  EXPECT_EQ(grouped->common_prefixes, (std::vector<std::string>{"a/", "b/"}));
  EXPECT_FALSE(grouped->is_truncated);

  // Pages of two under a prefix, followed by continuation token.
  std::vector<std::string> keys;
  // Three keys match, so the first page holds a/1 and a/2 and is truncated, and the second holds
  // a/3 and ends the loop.
  ListObjectsRequest request{.prefix = "a/", .max_keys = 2};
  for (int pages = 1;; ++pages) {
    auto page = client_->ListObjectsV2(ctx_, bucket_, request);
    ASSERT_TRUE(page) << page.error().message();
    for (const ObjectSummary& object : page->objects)
      keys.push_back(object.key);
    if (!page->is_truncated) {
      EXPECT_EQ(pages, 2);
      break;
    }
    // Without a token the next request would be the first one again, and the loop would not end.
    ASSERT_FALSE(page->next_continuation_token.empty());
    request.continuation_token = page->next_continuation_token;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a/1", "a/2", "a/3"}));

  // The starting key itself is left out, and it need not share a prefix with what follows: after
  // b/1 come c and "d e+f%20".
  auto after = client_->ListObjectsV2(ctx_, bucket_, {.start_after = "b/1"});
  ASSERT_TRUE(after) << after.error().message();
  ASSERT_EQ(after->objects.size(), 2u);
  EXPECT_EQ(after->objects[0].key, "c");

  auto none = client_->ListObjectsV2(ctx_, bucket_, {.prefix = "zzz"});
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->objects.empty());
}

TEST_F(StorageClientTest, MultipartUploadGivesThePartCountETag) {
  // 5 MiB is the least S3 accepts for any part but the last, which may be as short as the 1234
  // bytes below.
  const std::string first = support::PatternBytes(5 * kMiB, 1);
  const std::string last = support::PatternBytes(1234, 2);
  auto upload = client_->CreateMultipartUpload(ctx_, bucket_, "big");
  ASSERT_TRUE(upload) << upload.error().message();
  // The first part goes through a positional body, read piece by piece.
  std::atomic<int> reads = 0;
  const Body body{first.size(), [&](std::uint64_t offset, std::span<char> into) {
                    ++reads;
                    // Gives no more than is left: at offset 5,242,000 of 5,242,880 bytes, a buffer
                    // of 64 KiB gets 880. The subtraction is unsigned, so the offset must not lie
                    // beyond the end.
                    const std::size_t n = std::min<std::size_t>(into.size(), first.size() - offset);
                    std::copy_n(first.data() + offset, n, into.data());
                    return base::Result<std::size_t>(n);
                  }};
  auto etag1 = client_->UploadPart(ctx_, bucket_, "big", *upload, 1, body);
  ASSERT_TRUE(etag1) << etag1.error().message();
  // More than two reads show that the part was fetched in pieces, not in one call for all 5 MiB.
  EXPECT_GT(reads.load(), 2);
  auto etag2 = client_->UploadPart(ctx_, bucket_, "big", *upload, 2, BodyOf(last));
  ASSERT_TRUE(etag2) << etag2.error().message();
  // Each part number is paired with the ETag its upload returned, in ascending order, as S3
  // requires.
  auto done =
      client_->CompleteMultipartUpload(ctx_, bucket_, "big", *upload, {{1, *etag1}, {2, *etag2}});
  ASSERT_TRUE(done) << done.error().message();

  auto head = client_->HeadObject(ctx_, bucket_, "big");
  ASSERT_TRUE(head) << head.error().message();
  EXPECT_EQ(head->size, first.size() + last.size());
  // The ETag of a multipart object is not the MD5 of its content; it ends in a dash and the number
  // of parts, here two, inside the closing quote.
  EXPECT_TRUE(head->etag.ends_with("-2\"")) << head->etag;
  // radosgw 16 leaves the ETag of the Complete answer empty; where one is given, it is the same.
  EXPECT_TRUE(done->empty() || *done == head->etag) << *done;
  // Across the seam between the parts.
  Collected seam;
  // Starts 10 bytes before the end of the first part and takes 20, so 10 come from each side.
  auto got = get("big", ByteRange{first.size() - 10, 20}, seam);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(seam.bytes, first.substr(first.size() - 10) + last.substr(0, 10));
}

TEST_F(StorageClientTest, SmallPartsAreRefusedAndAnAbortedUploadIsGone) {
  auto upload = client_->CreateMultipartUpload(ctx_, bucket_, "small");
  ASSERT_TRUE(upload) << upload.error().message();
  const std::string part = support::PatternBytes(1024);
  auto etag1 = client_->UploadPart(ctx_, bucket_, "small", *upload, 1, BodyOf(part));
  auto etag2 = client_->UploadPart(ctx_, bucket_, "small", *upload, 2, BodyOf(part));
  // Both small parts are accepted at first: the size rule is applied on completion, when it is
  // known which part is the last.
  ASSERT_TRUE(etag1 && etag2);
  auto done =
      client_->CompleteMultipartUpload(ctx_, bucket_, "small", *upload, {{1, *etag1}, {2, *etag2}});
  ASSERT_FALSE(done);
  EXPECT_EQ(serviceError(done.error()).code, "EntityTooSmall");
  EXPECT_NE(done.error().message().find("EntityTooSmall"), std::string::npos);

  // The refused completion leaves the upload open, so it still has to be aborted, and that
  // succeeds.
  ASSERT_TRUE(client_->AbortMultipartUpload(ctx_, bucket_, "small", *upload));
  auto late_part = client_->UploadPart(ctx_, bucket_, "small", *upload, 3, BodyOf(part));
  ASSERT_FALSE(late_part);
  EXPECT_EQ(serviceError(late_part.error()).code, "NoSuchUpload");
  auto object = client_->HeadObject(ctx_, bucket_, "small");
  ASSERT_FALSE(object);
  // Neither the refused completion nor the abort leaves an object under the key.
  EXPECT_EQ(serviceError(object.error()).code, "NoSuchKey");
}

TEST_F(StorageClientTest, CancellingAGetEndsItPromptly) {
  const std::string bytes = support::PatternBytes(32 * kMiB);
  put("large", bytes);
  // A context of its own, so that ctx_ still works for the HEAD at the end.
  base::Context ctx = base::Context::WithCancel(ctx_);
  std::atomic<std::uint64_t> received = 0;
  std::atomic<bool> started = false;
  // A failure until the GET replaces it. `result` and `ended` are plain variables because they are
  // read only after the join; `received` and `started` are atomic, as the other thread may still
  // be writing.
  base::Result<GetObjectResult> result = base::Fail("not run");
  Clock::time_point ended;
  std::thread getter([&] {
    result = client_->GetObject(ctx, bucket_, "large", std::nullopt,
                                [&](std::uint64_t, std::string_view chunk) {
                                  // Counted before `started` is set, so once the wait below ends
                                  // on it, at least one chunk has been added.
                                  received += chunk.size();
                                  started = true;
                                  // A slow disk: the whole object would take seconds.
                                  std::this_thread::sleep_for(5ms);
                                  return base::Status();
                                });
    ended = Clock::now();
  });
  const auto deadline = Clock::now() + 10s;
  // Waits until data is flowing, so the cancel hits a running transfer. The deadline keeps a GET
  // that never delivers from blocking the test here.
  while (!started && Clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  const auto cancelled_at = Clock::now();
  ctx.Cancel();
  // Joined before any ASSERT: an early return would destroy a thread still joinable, which ends
  // the process.
  getter.join();
  ASSERT_TRUE(started.load());
  ASSERT_FALSE(result);
  EXPECT_TRUE(base::Is(result.error(), base::ErrorKind::kCanceled)) << result.error().message();
  // `ended` is taken by the getter as soon as GetObject returns, so the time to join is not
  // counted.
  EXPECT_LT(ended - cancelled_at, 500ms);
  // Fewer bytes than the object holds shows that the transfer was cut off and had not simply
  // finished.
  EXPECT_LT(received.load(), bytes.size());

  // The transport goes on serving after the cancel.
  auto head = client_->HeadObject(ctx_, bucket_, "large");
  ASSERT_TRUE(head) << head.error().message();
  EXPECT_EQ(head->size, bytes.size());
}

}  // namespace
}  // namespace storage
