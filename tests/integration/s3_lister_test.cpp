// The object lister against a real S3 gateway (the devstack's radosgw on loopback), and against a
// scripted one whose pages do not move on.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>

#include "cloud/s3/shared/lister.h"
#include "storage/client.h"
#include "support/http_server.h"
#include "support/shared_radosgw.h"

namespace s3 {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kBucket = "s3-lister";

std::vector<std::string> keysOf(const ListResult& result) {
  std::vector<std::string> keys;
  for (const auto& object : result.Objects) {
    keys.push_back(object.Key);
  }
  return keys;
}

// "f050" .. for the numbers [from, to).
std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> keys;
  for (int i = from; i < to; ++i) {
    keys.push_back(fmt::format("f{:03}", i));
  }
  return keys;
}

class ListerTest : public ::testing::Test {
 protected:
  // One bucket for the suite, filled once.
  static void SetUpTestSuite() {
    const auto* server = support::SharedRadosgw();
    ASSERT_NE(server, nullptr);
    auto client = storage::Client::Create(storage::ClientConfig{
        {server->access_key_id, server->secret_access_key, ""}, server->region, server->endpoint});
    ASSERT_TRUE(client) << client.error().message();
    const base::Context ctx;
    ASSERT_TRUE((*client)->CreateBucket(ctx, kBucket));
    std::vector<std::string> keys = {"projects/p/docs/a.txt", "projects/p/docs/sub/b.txt",
                                     "projects/p/docs/new/", "projects/p2/x.txt"};
    for (const auto& name : numbered(0, 120)) {
      keys.push_back("projects/m/" + name);
    }
    for (const auto& key : keys) {
      const std::string body = key.ends_with('/') ? "" : "data of " + key;
      auto put = (*client)->PutObject(ctx, kBucket, key, storage::BodyOf(body));
      ASSERT_TRUE(put) << put.error().message();
    }
  }

  void SetUp() override {
    server_ = support::SharedRadosgw();
    ASSERT_NE(server_, nullptr);
    credentials_.AccessKeyID = server_->access_key_id;
    credentials_.SecretAccessKey = server_->secret_access_key;
    credentials_.Region = server_->region;
    lister_.Endpoint = server_->endpoint;
  }

  base::Result<ListResult> list(const ListOptions& options) const {
    return lister_.List(ctx_, kBucket, options, &credentials_);
  }
  ListResult listOk(const ListOptions& options) const {
    auto result = list(options);
    EXPECT_TRUE(result) << result.error().message();
    return result.value_or(ListResult{});
  }

  const support::Devstack::StorageServer* server_ = nullptr;
  api::S3Credentials credentials_;
  Lister lister_;
  base::Context ctx_;
};

TEST_F(ListerTest, OneLevelGivesObjectsAndSubFoldersRelativeToThePrefix) {
  const auto result = listOk({.Prefix = "projects/p/docs/"});
  ASSERT_EQ(result.Objects.size(), 1u);
  const auto& a = result.Objects[0];
  EXPECT_EQ(a.Key, "a.txt");
  EXPECT_EQ(a.Name, "a.txt");
  EXPECT_EQ(a.Size, static_cast<std::int64_t>(std::string("data of projects/p/docs/a.txt").size()));
  EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - a.LastModified.Sys()), 10min);
  EXPECT_FALSE(a.IsDirectory);
  // The folder marker "new/" is a folder, not an object.
  EXPECT_EQ(result.CommonPrefixes, (std::vector<std::string>{"new/", "sub/"}));
  EXPECT_FALSE(result.IsTruncated);
  EXPECT_EQ(result.NextToken, "");

  // A leading "/" changes nothing.
  const auto slashed = listOk({.Prefix = "/projects/p/docs/"});
  EXPECT_EQ(keysOf(slashed), keysOf(result));
  EXPECT_EQ(slashed.CommonPrefixes, result.CommonPrefixes);
}

TEST_F(ListerTest, RecursiveGivesTheWholeSubtreeWithoutFolders) {
  const auto result = listOk({.Prefix = "projects/p/docs/", .Recursive = true});
  EXPECT_EQ(keysOf(result), (std::vector<std::string>{"a.txt", "sub/b.txt"}));
  ASSERT_EQ(result.Objects.size(), 2u);
  EXPECT_EQ(result.Objects[1].Name, "b.txt");
  EXPECT_TRUE(result.CommonPrefixes.empty());
}

TEST_F(ListerTest, AFolderMarkerListedAsAnObjectIsAFolder) {
  // Inside "new/" the marker itself is the only key: a folder entry, with the empty relative key.
  const auto result = listOk({.Prefix = "projects/p/docs/new/"});
  EXPECT_TRUE(result.Objects.empty());
  EXPECT_EQ(result.CommonPrefixes, std::vector<std::string>{""});
}

TEST_F(ListerTest, APrefixWithoutSlashKeepsSiblingsWhole) {
  const auto result = listOk({.Prefix = "projects/p"});
  EXPECT_TRUE(result.Objects.empty());
  EXPECT_EQ(result.CommonPrefixes, (std::vector<std::string>{"", "projects/p2/"}));

  // Without a slash the prefix still stands for a folder in relative keys and tokens.
  const auto inside =
      listOk({.Prefix = "projects/p/docs", .StartAfter = "a.txt", .Recursive = true});
  EXPECT_EQ(keysOf(inside), std::vector<std::string>{"sub/b.txt"});
}

TEST_F(ListerTest, MaxKeysStopsEarlyAndTheTokenContinues) {
  const auto first = listOk({.Prefix = "projects/m/", .MaxKeys = 50});
  EXPECT_EQ(keysOf(first), numbered(0, 50));
  EXPECT_TRUE(first.IsTruncated);
  EXPECT_EQ(first.NextToken, "f049");

  const auto second = listOk({.Prefix = "projects/m/", .MaxKeys = 50, .StartAfter = "f049"});
  EXPECT_EQ(keysOf(second), numbered(50, 100));
  EXPECT_EQ(second.NextToken, "f099");

  // A page that ends exactly at the last object still says it is truncated; the next one then
  // finds nothing.
  const auto last = listOk({.Prefix = "projects/m/", .MaxKeys = 50, .StartAfter = "f069"});
  EXPECT_EQ(keysOf(last), numbered(70, 120));
  EXPECT_TRUE(last.IsTruncated);
  EXPECT_EQ(last.NextToken, "f119");
  auto after = list({.Prefix = "projects/m/", .MaxKeys = 50, .StartAfter = "f119"});
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message(), "listing error: no object found");

  // Without a bound every page is read.
  const auto all = listOk({.Prefix = "projects/m/"});
  EXPECT_EQ(keysOf(all), numbered(0, 120));
  EXPECT_FALSE(all.IsTruncated);
}

TEST_F(ListerTest, NothingUnderThePrefixIsAnError) {
  auto result = list({.Prefix = "projects/none/"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "listing error: no object found");
  EXPECT_TRUE(base::Is(result.error(), base::ErrorKind::kNotFound));
}

TEST_F(ListerTest, FailuresSayWhichStepFailed) {
  auto none = lister_.List(ctx_, kBucket, {.Prefix = "projects/p/"}, nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "failed to set credentials: no credentials provided");

  auto noBucket = lister_.List(ctx_, "", {.Prefix = "projects/p/"}, &credentials_);
  ASSERT_FALSE(noBucket);
  EXPECT_TRUE(noBucket.error().message().starts_with("invalid S3 URL: "))
      << noBucket.error().message();

  const Lister badEndpoint{.Endpoint = "ftp://127.0.0.1"};
  auto noClient = badEndpoint.List(ctx_, kBucket, {.Prefix = "projects/p/"}, &credentials_);
  ASSERT_FALSE(noClient);
  EXPECT_TRUE(noClient.error().message().starts_with("failed to create S3 client: "))
      << noClient.error().message();

  // The credentials of the call are the ones used: a wrong secret is refused by the gateway,
  // whatever the environment holds.
  api::S3Credentials wrong = credentials_;
  wrong.SecretAccessKey = "not-the-secret";
  auto refused = lister_.List(ctx_, kBucket, {.Prefix = "projects/p/"}, &wrong);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("listing error: "))
      << refused.error().message();
  EXPECT_EQ(refused.error().http_status(), 403);
  EXPECT_EQ(refused.error().message().find("not-the-secret"), std::string::npos);

  const auto cancelled = base::Context::WithCancel(base::Context());
  cancelled.Cancel();
  auto stopped = lister_.List(cancelled, kBucket, {.Prefix = "projects/p/"}, &credentials_);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().message().starts_with("listing error: "));
  EXPECT_TRUE(base::Is(stopped.error(), base::ErrorKind::kCanceled));
}

// A gateway whose truncated pages do not move on: the listing ends with an error rather than
// asking for a page again and again.
TEST(ListerPagingTest, ATruncatedPageThatDoesNotMoveOnEndsTheListing) {
  struct Case {
    std::string name;
    std::string token;  // the NextContinuationToken of every page
    int pages;
    std::string error;
  };
  for (const Case& c : {
           Case{"no token", "", 1,
                "listing error: ListObjectsV2 \"b/\": truncated page without a continuation "
                "token"},
           Case{"the same token again", "t1", 2,
                "listing error: ListObjectsV2 \"b/\": truncated page repeats its continuation "
                "token"},
       }) {
    SCOPED_TRACE(c.name);
    support::TestHttpServer storage;
    std::atomic<int> pages = 0;
    storage.server().Get("/b/?", [&](const httplib::Request&, httplib::Response& res) {
      ++pages;
      res.set_content(
          fmt::format("<ListBucketResult><IsTruncated>true</IsTruncated>"
                      "<NextContinuationToken>{}</NextContinuationToken>"
                      "<Contents><Key>a.txt</Key><Size>1</Size></Contents></ListBucketResult>",
                      c.token),
          "application/xml");
    });
    storage.Start();
    const Lister lister{.Endpoint = storage.url()};
    api::S3Credentials credentials;
    credentials.AccessKeyID = "AKID";
    credentials.SecretAccessKey = "secret";
    // Bounded, for a lister that would page on for ever.
    const auto ctx = base::Context::WithTimeout(base::Context(), 10s);
    auto listed = lister.List(ctx, "b", {}, &credentials);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message(), c.error);
    EXPECT_EQ(pages.load(), c.pages);
  }
}

}  // namespace
}  // namespace s3
