// The coordinator's storage listing against the devstack: a project's objects put into its bucket
// with the service's temporary credentials, then listed page by page for the file browser.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "api/client.h"
#include "base/log.h"
#include "cloud/api_client_adapter.h"
#include "cloud/manager.h"
#include "net/http_client.h"
#include "storage/client.h"
#include "support/devstack_idp.h"
#include "support/devstack_suite.h"
#include "support/recording_sink.h"

namespace {

using ::testing::ElementsAre;

// Keeps the order of the page, on which the paging test relies when it joins pages and compares
// the last key with the token.
std::vector<std::string> keysOf(const cloud::S3FileListResult& page) {
  std::vector<std::string> keys;
  for (const auto& file : page.Files)
    keys.push_back(file.Key);
  return keys;
}

// Gives every test a signed-in client, a new project and that project's temporary storage
// credentials. Tests store objects through put() and then list them through a CloudManager built
// over the same client.
class ListingTest : public support::DevstackSuite {
 protected:
  void SetUp() override {
    // Runs first, before devstack() is used below. The checks that follow are fatal because
    // googletest skips the test body after a fatal failure in SetUp.
    DevstackSuite::SetUp();
    client_ = std::make_shared<api::Client>(devstack().Get("API_BASE_URL"),
                                            std::make_shared<net::HttpClient>());
    // A user of its own per test: each has its own bucket, where "Spring Launch" is new.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto token = support::DevstackIdp(devstack()).SignIn("lister-" + test + "@tarnwick.test");
    ASSERT_TRUE(token.has_value()) << token.error().message();
    client_->SetAuthToken(*token);
    auto project =
        client_->CreateProject("Spring Launch", "us-east-1", "https://storage.example.com", "");
    ASSERT_TRUE(project.has_value()) << project.error().message();
    project_ = *project;
    // Asked for by project ID, so the project has to exist first.
    auto credentials = client_->GetS3Credentials(project_.ID, 3600);
    ASSERT_TRUE(credentials.has_value()) << credentials.error().message();
    credentials_ = *credentials;
  }

  // Stores `keys` (under the project's prefix) in the project's bucket, each holding its own name.
  void put(const std::vector<std::string>& keys) {
    auto store = storage::Client::Create(
        {.credentials = {credentials_.AccessKeyID, credentials_.SecretAccessKey,
                         credentials_.SessionToken},
         .region = credentials_.Region,
         .endpoint = credentials_.Endpoint});
    // A fatal check here leaves put() only; the calling test is marked as failed but goes on.
    ASSERT_TRUE(store.has_value()) << store.error().message();
    for (const std::string& key : keys) {
      // The folder name is the label of "Spring Launch" from SetUp, so the two must change
      // together. The body is this full key, which makes an object's size the length of its key.
      const std::string full = "projects/spring_launch/" + key;
      auto stored =
          (*store)->PutObject(base::Context(), credentials_.Bucket, full, storage::BodyOf(full));
      ASSERT_TRUE(stored.has_value()) << stored.error().message();
    }
  }

  std::shared_ptr<api::Client> client_;
  api::Project project_;
  api::S3Credentials credentials_;
  // Handed to each CloudManager; as a fixture member it outlives those local objects.
  support::RecordingSink events_;
};

TEST_F(ListingTest, ListsOneFolderLevelWithRelativeKeysAndPagesByFifty) {
  std::vector<std::string> keys = {"top.txt", "2024/March/a.jpg", "2024/March/deeper/b.jpg"};
  // The zero padding makes the storage's byte order equal to the number order: without it "f10"
  // would come before "f2" and the last check would fail.
  for (int i = 0; i < 120; ++i)
    keys.push_back(fmt::format("many/f{:03}.bin", i));
  put(keys);
  cloud::CloudManager coordinator(events_, base::Context(),
                                  std::make_shared<cloud::APIClientAdapter>(client_));

  base::LogCapture log;
  // An empty path means the top of the project, and an empty token the first page.
  auto top = coordinator.ListS3Files(base::Context(), project_.ID, "", "");
  ASSERT_TRUE(top.has_value()) << top.error().message();
  EXPECT_THAT(keysOf(*top), ElementsAre("top.txt"));  // sub-folders are not files
  EXPECT_FALSE(top->IsTruncated);
  const auto lines = log.Lines();
  EXPECT_NE(std::ranges::find(lines,
                              "Listing S3 files with prefix: projects/spring_launch/ in "
                              "bucket: " +
                                  credentials_.Bucket),
            lines.end());
  // regex_match has to cover the whole line, so a fraction of a second or a time zone after the
  // time would fail.
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
    return std::regex_match(line,
                            std::regex(R"(Credentials expire at: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"));
  }));

  // Given without a trailing slash. The object in "deeper" must not appear, hence one file.
  auto march = coordinator.ListS3Files(base::Context(), project_.ID, "2024/March", "");
  ASSERT_TRUE(march.has_value()) << march.error().message();
  ASSERT_EQ(march->Files.size(), 1u);
  EXPECT_EQ(march->Files[0].Key, "a.jpg");
  EXPECT_EQ(march->Files[0].Name, "a.jpg");
  // "projects/spring_launch/" is 23 characters, "2024/March/" 11 and "a.jpg" 5, together 39.
  EXPECT_EQ(march->Files[0].Size, 39);  // the key's own length
  EXPECT_EQ(march->Files[0].FormattedSize, "39 B");
  EXPECT_FALSE(march->Files[0].LastModified.IsZero());

  // 120 files: 50, 50 and the last 20, each page continuing after the previous one's last key.
  std::vector<std::string> seen;
  std::string next;
  std::vector<std::pair<std::size_t, bool>> pages;
  // A fixed number of calls, so a token that fails to advance shows up as wrong pages and not as
  // an endless loop.
  for (int call = 0; call < 3; ++call) {
    auto page = coordinator.ListS3Files(base::Context(), project_.ID, "many", next);
    ASSERT_TRUE(page.has_value()) << page.error().message();
    pages.emplace_back(page->Files.size(), page->IsTruncated);
    for (const auto& key : keysOf(*page))
      seen.push_back(key);
    next = page->NextToken;
    if (page->IsTruncated) {
      // The token is relative to the folder, like the keys: "f049.bin" after the first page,
      // "f099.bin" after the second. ListS3Files has to accept it back in that form.
      EXPECT_EQ(next, seen.back());
    }
  }
  EXPECT_THAT(pages,
              ElementsAre(std::pair{50u, true}, std::pair{50u, true}, std::pair{20u, false}));
  ASSERT_EQ(seen.size(), 120u);
  // Checking every position shows that no file is skipped or repeated where one page meets the
  // next.
  for (int i = 0; i < 120; ++i)
    EXPECT_EQ(seen[static_cast<std::size_t>(i)], fmt::format("f{:03}.bin", i));
}

// What a program started after a listing (the browser opener, say) inherits: the environment
// of the process, which must hold none of the project's storage secrets.
std::string childEnvironment() {
  std::string out;
  // popen starts a shell that inherits this process's environment, and env prints what it
  // received.
  FILE* child = ::popen("env", "r");
  if (child == nullptr)
    return out;
  char buffer[4096];
  // fread gives 0 at the end of the output, which ends the loop; a short read is appended with its
  // true length.
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, child))
    out.append(buffer, got);
  ::pclose(child);
  return out;
}

TEST_F(ListingTest, AChildProcessInheritsNoStorageSecret) {
  put({"top.txt"});
  cloud::CloudManager coordinator(events_, base::Context(),
                                  std::make_shared<cloud::APIClientAdapter>(client_));
  // Listing comes before the environment is read, and uses the very credentials whose values are
  // searched for afterwards.
  auto listed =
      coordinator.ListS3FilesWithCredentials(base::Context(), project_.ID, "", "", &credentials_);
  ASSERT_TRUE(listed.has_value()) << listed.error().message();

  const std::string environment = childEnvironment();
  // Fatal and first, because empty output would satisfy all the negative checks below.
  ASSERT_THAT(environment, ::testing::HasSubstr("PATH="));  // the child did run and print
  EXPECT_THAT(environment, ::testing::Not(::testing::HasSubstr(credentials_.SecretAccessKey)));
  EXPECT_THAT(environment, ::testing::Not(::testing::HasSubstr(credentials_.SessionToken)));
  // Looks for the variable's name, which would show even if it held some other value.
  EXPECT_THAT(environment, ::testing::Not(::testing::HasSubstr("AWS_SECRET_ACCESS_KEY")));
}

TEST_F(ListingTest, RefusalsAndAnEmptyFolder) {
  cloud::CloudManager coordinator(events_, base::Context(),
                                  std::make_shared<cloud::APIClientAdapter>(client_));
  // A folder without objects is reported as an error, not as an empty page, so callers have to
  // expect this message.
  auto empty = coordinator.ListS3Files(base::Context(), project_.ID, "nothing-here", "");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(), "failed to list S3 objects: listing error: no object found");

  auto without =
      coordinator.ListS3FilesWithCredentials(base::Context(), project_.ID, "", "", nullptr);
  ASSERT_FALSE(without.has_value());
  EXPECT_EQ(without.error().message(), "credentials are required");

  // Fails while fetching credentials, before any listing. Only the start is compared, since the
  // rest comes from the failed call.
  auto unknown = coordinator.ListS3Files(base::Context(), "no-such-project", "", "");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_THAT(unknown.error().message(), ::testing::StartsWith("failed to get S3 credentials: "));

  // The caller's credentials list their own bucket: a wrong one is the storage's refusal.
  api::S3Credentials elsewhere = credentials_;
  // Changes a copy, so the fixture's credentials stay as they were.
  elsewhere.Bucket = "no-such-bucket-here";
  auto refused =
      coordinator.ListS3FilesWithCredentials(base::Context(), project_.ID, "", "", &elsewhere);
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().message(),
              ::testing::StartsWith("failed to list S3 objects: listing error: "));
  // The empty folder's error begins with the same words, so the storage's own error code is what
  // tells the two apart.
  EXPECT_THAT(refused.error().message(), ::testing::HasSubstr("NoSuchBucket"));
}

}  // namespace
