// The optimized downloader and the downloader of files, folders and ZIP archives over it, against a
// real S3 gateway (the devstack's radosgw on loopback), with a
// fault-injecting proxy where a request has to fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "base/log.h"
#include "base/read_file.h"
#include "base/task_manager.h"
#include "cloud/s3/download/downloader.h"
#include "cloud/s3/download/downloader_wasabi_optimized.h"
#include "cloud/s3/download/progress_downloader.h"
#include "cloud/s3/shared/sizes.h"
#include "storage/client.h"
#include "support/command_output.h"
#include "support/fault_proxy.h"
#include "support/pattern_bytes.h"
#include "support/scoped_env.h"
#include "support/shared_radosgw.h"
#include "support/wait_until.h"

namespace s3 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The static settings for these sizes: parts of 768 KiB.
constexpr std::int64_t kPart = 768 * kKiB;

// Objects are seeded through client_, which speaks to the gateway directly, so a fault proxy
// placed in front of a downloader does not touch the seeding. The downloaders under test are built
// by each test itself and write below local_.
class DownloaderTest : public ::testing::Test {
 protected:
  // A fatal assertion here ends SetUp and googletest then skips the test body, so the tests may
  // use client_ and server_ without checking them again.
  void SetUp() override {
    server_ = support::SharedRadosgw();
    // This has to come first: the next lines read the keys, region and endpoint through the
    // pointer.
    ASSERT_NE(server_, nullptr);
    credentials_ = {server_->access_key_id, server_->secret_access_key, ""};
    auto client = storage::Client::Create(
        storage::ClientConfig{credentials_, server_->region, server_->endpoint});
    ASSERT_TRUE(client) << client.error().message();
    client_ = std::move(*client);
    bucket_ = support::TestBucketName("optimized");
    ASSERT_TRUE(client_->CreateBucket(base::Context(), bucket_));
  }

  // Makes an optimized downloader for `endpoint`, which may be the gateway or a proxy in front of
  // it. A function that returns a value cannot use ASSERT, so a failure is recorded with EXPECT
  // and nullptr comes back; the callers check for that before they use it.
  std::unique_ptr<WasabiOptimizedDownloader> downloader(const std::string& endpoint) {
    // The vector holds pointers, so a later call that makes it grow moves the pointers and leaves
    // the pools where they are. As a fixture member it also outlives the downloaders, which are
    // locals of the test body.
    S3ClientPool& pool = *pools_.emplace_back(std::make_unique<S3ClientPool>());
    auto made = WasabiOptimizedDownloader::New(
        pool, endpoint, server_->region, server_->access_key_id, server_->secret_access_key, "");
    EXPECT_TRUE(made) << made.error().message();
    if (!made)
      return nullptr;
    (*made)->EnableAdaptiveMode(false);  // the static table: small parts, quick tests
    return std::move(*made);
  }

  // Stores a generated object and returns its bytes for comparison with what arrives. Equal sizes
  // give equal bytes here, because the pattern argument is fixed at 3; a test that needs other
  // content of the same size has to generate it itself.
  std::string put(const std::string& key, std::int64_t size) {
    std::string bytes = support::PatternBytes(static_cast<std::size_t>(size), 3);
    EXPECT_TRUE(client_->PutObject(base::Context(), bucket_, key, storage::BodyOf(bytes)));
    return bytes;
  }

  // One per optimized downloader made by downloader(), kept until the test ends.
  std::vector<std::unique_ptr<S3ClientPool>> pools_;
  // Borrowed from the shared gateway helper, so the fixture does not release it.
  const support::Devstack::StorageServer* server_ = nullptr;
  // Passed along with each DownloadFile call, apart from the keys the downloader was made with.
  storage::StaticCredentials credentials_;
  std::unique_ptr<storage::Client> client_;
  std::string bucket_;
  support::TempDir local_;
};

// With parts of 786432 bytes the sizes are 0, 1, 786431, 786432, 786433 and 3932167. They cover no
// data at all, one short part, one exact part, a second part of a single byte, and five full parts
// followed by one of 7 bytes.
TEST_F(DownloaderTest, SizesAroundPartBoundariesArriveByteExact) {
  auto d = downloader(server_->endpoint);
  ASSERT_NE(d, nullptr);
  for (const std::int64_t size :
       {std::int64_t{0}, std::int64_t{1}, kPart - 1, kPart, kPart + 1, 5 * kPart + 7}) {
    const std::string key = "sizes/" + std::to_string(size) + ".bin";
    const std::string bytes = put(key, size);
    // Neither "deep" nor "er" exists before the first round, so the download has to create the
    // missing parent folders.
    const std::string path = local_.path() + "/deep/er/" + std::to_string(size) + ".bin";
    // -1 means that no report came. A short download may end before one is due, so the check below
    // accepts that, but a total that is reported must be the object's size.
    std::int64_t lastTotal = -1;
    auto got = d->DownloadFile(base::Context(), bucket_, key, path, credentials_,
                               [&](std::int64_t, std::int64_t total) { lastTotal = total; });
    ASSERT_TRUE(got) << size << ": " << got.error().message();
    auto read = base::ReadFile(path);
    ASSERT_TRUE(read) << read.error().message();
    // Comparing to a bool keeps a mismatch from printing megabytes of binary data; the size in the
    // message tells which round failed.
    EXPECT_EQ(*read == bytes, true) << "size " << size;
    EXPECT_TRUE(lastTotal == -1 || lastTotal == size);
  }
}

// Walks through three failures at different stages: the destination is taken, the object's details
// cannot be read, and the parts themselves are refused. Each has its own message, and in each the
// destination must look as it did before the call.
TEST_F(DownloaderTest, NeverReplacesAFileAndLeavesNoneWhenItFails) {
  put("a.bin", 3 * kPart);
  support::FaultProxy proxy(server_->endpoint);
  auto d = downloader(proxy.endpoint());
  ASSERT_NE(d, nullptr);

  // The content "mine" is what the test recognises afterwards: a file that was truncated or
  // replaced would no longer read the same.
  const std::string taken = local_.WriteFile("taken.bin", "mine");
  auto refused = d->DownloadFile(base::Context(), bucket_, "a.bin", taken, credentials_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "failed to create file: open " + taken + ": file exists");
  EXPECT_EQ(base::ReadFile(taken).value_or(""), "mine");

  auto missing = d->DownloadFile(base::Context(), bucket_, "nothing.bin",
                                 local_.path() + "/nothing.bin", credentials_);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("failed to get object info: "))
      << missing.error().message();
  EXPECT_FALSE(fs::exists(local_.path() + "/nothing.bin"));

  // Every part refused (a refusal not worth retrying): the file made for it is gone again.
  proxy.Add({.fault = support::FaultProxy::Fault::kAccessDenied, .method = "GET", .times = 100});
  // This name was not used above, so the download gets past creating its file, and the check at
  // the end proves that the file was removed again.
  const std::string path = local_.path() + "/a.bin";
  auto failed = d->DownloadFile(base::Context(), bucket_, "a.bin", path, credentials_);
  ASSERT_FALSE(failed);
  // The prefix differs from "failed to get object info: ", which shows that the rule for GET
  // requests left the lookup alone and struck the parts.
  EXPECT_TRUE(failed.error().message().starts_with("download failed: "))
      << failed.error().message();
  // One refusal is enough to prove that the proxy caused the failure. The object has three parts,
  // but the test does not demand that the others are still requested after the first one fails.
  EXPECT_GE(proxy.Applied(support::FaultProxy::Fault::kAccessDenied), 1);
  EXPECT_FALSE(fs::exists(path));
}

// The downloader is made with the right keys and then called with a wrong secret. Success would
// mean that it signed with the keys it was made with instead of those of the call.
TEST_F(DownloaderTest, ACallSignsWithItsOwnCredentials) {
  put("own.bin", 2 * kPart);
  auto d = downloader(server_->endpoint);
  ASSERT_NE(d, nullptr);
  // The key ID is valid and the secret alone is wrong, so the gateway knows the user but the
  // signature does not match.
  const storage::StaticCredentials wrong{server_->access_key_id, "not the secret", ""};
  auto refused =
      d->DownloadFile(base::Context(), bucket_, "own.bin", local_.path() + "/x.bin", wrong);
  // The refusal comes at the lookup before any part, so it carries the object info message.
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("failed to get object info"), std::string::npos)
      << refused.error().message();
  // The pool's clients, remade for those keys meanwhile, sign with the right ones again.
  EXPECT_TRUE(
      d->DownloadFile(base::Context(), bucket_, "own.bin", local_.path() + "/y.bin", credentials_));
}

// The object has 2 * 786432 + 1 = 1572865 bytes. That is about 1.5 MiB, logged as "1 MB"; a part
// of 768 KiB is logged as "0 MB", because whole megabytes are printed and the rest is cut off. Two
// full parts and one byte make three parts.
TEST_F(DownloaderTest, LogsItsConfiguration) {
  put("logged.bin", 2 * kPart + 1);
  auto d = downloader(server_->endpoint);
  ASSERT_NE(d, nullptr);
  // Capturing starts once the downloader exists, so the first captured line belongs to the
  // download and can be checked with front().
  base::LogCapture log;
  ASSERT_TRUE(d->DownloadFile(base::Context(), bucket_, "logged.bin", local_.path() + "/logged.bin",
                              credentials_));
  const auto lines = log.Lines();
  const auto at = std::find(lines.begin(), lines.end(), "Download configuration:");
  ASSERT_NE(at, lines.end());
  // The checks below read up to at[5], so the heading and five more lines must be there before
  // they are indexed.
  ASSERT_GE(lines.end() - at, 6);
  EXPECT_EQ(at[1], "  File size: 1 MB");
  EXPECT_EQ(at[2], "  Part size: 0 MB");
  EXPECT_EQ(at[4], "  Buffer size: 0 MB");
  EXPECT_EQ(at[5], "  Total parts: 3");
  EXPECT_EQ(lines.front(), "Starting download of " + bucket_ + "/logged.bin");
}

// The folder mixes a file of four parts, a small file in a subfolder, an empty file and a key that
// ends in "/", which must become a folder and not a file.
TEST_F(DownloaderTest, AFolderArrivesWholeWithItsEmptyFilesAndFolders) {
  const std::string a = put("photos/a.bin", 3 * kPart + 5);
  const std::string b = put("photos/trip/b.bin", 10);
  put("photos/trip/empty.txt", 0);
  put("photos/marker-only/", 0);
  put("photos2/other.bin", 20);  // a sibling whose name begins the same
  auto d = downloader(server_->endpoint);
  ASSERT_NE(d, nullptr);

  // Guards `reported`, since the files of a folder may report from several threads at once.
  std::mutex mu;
  std::set<std::string> reported;
  const std::string into = local_.path() + "/photos";
  auto got = d->DownloadFolder(base::Context(), bucket_, "photos/", into, credentials_,
                               [&](const std::string& key, std::int64_t, std::int64_t) {
                                 const std::lock_guard lock(mu);
                                 reported.insert(key);
                               });
  ASSERT_TRUE(got) << got.error().message();
  // As with single files, a bool is compared so that a failure does not print the whole content.
  EXPECT_EQ(base::ReadFile(into + "/a.bin").value_or("") == a, true);
  EXPECT_EQ(base::ReadFile(into + "/trip/b.bin").value_or("") == b, true);
  // The fallback text is not empty, so a file that is missing cannot pass for the empty one that
  // is expected.
  EXPECT_EQ(base::ReadFile(into + "/trip/empty.txt").value_or("missing"), "");
  EXPECT_TRUE(fs::is_directory(into + "/marker-only"));
  EXPECT_FALSE(fs::exists(into + "/other.bin"));
  EXPECT_FALSE(fs::exists(local_.path() + "/photos2"));
  // Reports carry the full object key and not the path below the folder. The loop also passes when
  // nothing was reported, as the files are small enough to end without a report.
  for (const std::string& key : reported)
    EXPECT_TRUE(key.starts_with("photos/")) << key;
}

// Two of the three destinations are taken beforehand. The call must go on past the first failure,
// bring the third file and name both failures in one error.
TEST_F(DownloaderTest, AFolderReportsEveryFailedFileAndKeepsTheOthers) {
  put("set/one.bin", 10);
  put("set/two.bin", 20);
  put("set/three.bin", 30);
  auto d = downloader(server_->endpoint);
  ASSERT_NE(d, nullptr);
  const std::string into = local_.path() + "/set";
  local_.WriteFile("set/two.bin", "mine");
  local_.WriteFile("set/three.bin", "mine too");
  auto got = d->DownloadFolder(base::Context(), bucket_, "set/", into, credentials_);
  ASSERT_FALSE(got);
  const std::string& message = got.error().message();
  // Either of the two failures may be listed first. Both names begin with "t", so the prefix
  // "set/t" fits "two.bin" as well as "three.bin" and the check does not depend on the order.
  EXPECT_TRUE(message.starts_with("download errors: [failed to download set/t")) << message;
  EXPECT_NE(message.find("failed to download set/two.bin: failed to create file: open " + into +
                         "/two.bin: file exists"),
            std::string::npos)
      << message;
  // The leading space matters: the first entry follows "[" directly, so this text can match only a
  // later entry and proves that a second failure is listed.
  EXPECT_NE(message.find(" failed to download set/t"), std::string::npos) << message;
  EXPECT_TRUE(message.ends_with("file exists]")) << message;
  EXPECT_EQ(base::ReadFile(into + "/one.bin").value_or("").size(), 10u);
  EXPECT_EQ(base::ReadFile(into + "/two.bin").value_or(""), "mine");
}

// big.bin is there to be measured on and small.bin to be downloaded. The measurement is to be kept
// by the downloader: two calls one after the other, and then 24 files at once, must each cause a
// single test.
TEST_F(DownloaderTest, OneBandwidthMeasurementServesTheNextDownloads) {
  put("big.bin", 7 * kMiB);
  put("small.bin", 10);
  auto d = downloader(server_->endpoint);
  ASSERT_NE(d, nullptr);
  // Undoes what downloader() switched off, as the static table needs no measurement.
  d->EnableAdaptiveMode(true);
  base::LogCapture log;
  // Two destination names are needed, because a second download to the same path would be refused.
  for (const char* name : {"one", "two"}) {
    ASSERT_TRUE(d->DownloadFile(base::Context(), bucket_, "small.bin", local_.path() + "/" + name,
                                credentials_));
  }
  const auto lines = log.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Running bandwidth detection test..."), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Using big.bin for bandwidth test"), 1);
  // Settings are worked out for both downloads although the measurement ran once, so the second
  // call really took the adaptive way with the stored result.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.starts_with("Adaptive Download Settings:");
                          }),
            2);

  // The files of a folder start together, and all wait for the one measurement.
  for (int i = 0; i < 24; ++i)
    put("many/" + std::to_string(i) + ".bin", 100);
  // A new downloader has measured nothing yet, so the folder's files all find the result missing
  // when they start.
  auto fresh = downloader(server_->endpoint);
  ASSERT_NE(fresh, nullptr);
  fresh->EnableAdaptiveMode(true);
  base::LogCapture folderLog;
  ASSERT_TRUE(fresh->DownloadFolder(base::Context(), bucket_, "many/", local_.path() + "/many",
                                    credentials_));
  const auto folderLines = folderLog.Lines();
  EXPECT_EQ(
      std::count(folderLines.begin(), folderLines.end(), "Running bandwidth detection test..."), 1);
}

// What Python's zipfile, a reader that shares no code with ours, finds in an archive: one line per
// entry, name and the SHA-256 of its bytes (a folder: "-").
std::string zipListing(const std::string& zipPath) {
  // The script stands between single quotes for the shell and so uses double quotes inside; the
  // archive's path is quoted singly too and must not contain such a quote. infolist() keeps the
  // order of the archive, so comparing the listing checks the order of the entries as well.
  // Digests are cut to 12 digits, and errors of Python land in the output, where a failed
  // comparison shows them.
  const std::string command =
      "python3 -c '"
      "import sys, zipfile, hashlib\n"
      "with zipfile.ZipFile(sys.argv[1]) as z:\n"
      "    for i in z.infolist():\n"
      "        print(i.filename, \"-\" if i.is_dir() else "
      "hashlib.sha256(z.read(i)).hexdigest()[:12])' '" +
      zipPath + "' 2>&1";
  return support::CommandOutput(command);
}

std::string shortSha(const std::string& bytes) {
  // printf with %s adds no newline, so the digest covers exactly `bytes`. They pass through a
  // single-quoted shell word, which suits the short plain texts used here. The cut to 12 digits
  // must match the one in zipListing.
  return support::CommandOutput("printf %s '" + bytes + "' | sha256sum").substr(0, 12);
}

// Returns a fresh copy in the form that Downloader takes, so a test can change the endpoint or
// region for itself, for example to send its requests through a proxy.
api::S3Credentials apiCredentials(const support::Devstack::StorageServer& server) {
  api::S3Credentials credentials;
  credentials.AccessKeyID = server.access_key_id;
  credentials.SecretAccessKey = server.secret_access_key;
  credentials.Region = server.region;
  credentials.Endpoint = server.endpoint;
  return credentials;
}

// Two items are both called "a.txt" in different folders, so the later one is renamed to "a
// (1).txt". Folders keep their own name as the top entry with everything below it, and dir2 beside
// dir shows that the one does not pull in the other.
TEST_F(DownloaderTest, AZipHoldsEveryItemUnderItsOwnName) {
  ASSERT_TRUE(client_->PutObject(base::Context(), bucket_, "p/a.txt", storage::BodyOf("alpha")));
  ASSERT_TRUE(client_->PutObject(base::Context(), bucket_, "q/a.txt", storage::BodyOf("other a")));
  ASSERT_TRUE(client_->PutObject(base::Context(), bucket_, "p/dir/x.txt", storage::BodyOf("ex")));
  ASSERT_TRUE(
      client_->PutObject(base::Context(), bucket_, "p/dir/sub/y.txt", storage::BodyOf("why")));
  ASSERT_TRUE(client_->PutObject(base::Context(), bucket_, "p/dir2/z.txt", storage::BodyOf("zed")));
  Downloader downloader;
  const std::string url = "s3://" + bucket_ + "/";
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  // The folder "out" does not exist yet. It holds nothing but the archive afterwards, which is how
  // the leftovers are counted below.
  const std::string zip = local_.path() + "/out/items.zip";
  auto got = downloader.DownloadAsZipWithCallback(
      base::Context(), {url + "p/a.txt", url + "p/dir/", url + "q/a.txt", url + "p/dir2"}, zip,
      apiCredentials(*server_), [&](std::int64_t downloaded, std::int64_t total, double) {
        reports.emplace_back(downloaded, total);
      });
  ASSERT_TRUE(got) << got.error().message();
  // The entries are sorted by name and not by the order of the request: "a (1).txt" comes before
  // "a.txt" because a space sorts before a dot, and "dir/" before "dir2/" because a slash sorts
  // before a digit.
  EXPECT_EQ(zipListing(zip), "a (1).txt " + shortSha("other a") + "\n" + "a.txt " +
                                 shortSha("alpha") + "\n" + "dir/ -\n" + "dir/sub/ -\n" +
                                 "dir/sub/y.txt " + shortSha("why") + "\n" + "dir/x.txt " +
                                 shortSha("ex") + "\n" +
                                 "dir2/ -\n" +  // named without its "/": taken as a folder
                                 "dir2/z.txt " + shortSha("zed") + "\n");
  ASSERT_FALSE(reports.empty());
  // The first report is 0 of 0: it comes before any size is given.
  EXPECT_EQ(reports.front(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
  // Only the archive is left beside it: the items' folder is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(local_.path() + "/out"), fs::directory_iterator()),
            1);

  // An item that fails (a bucket that does not exist) leaves no archive and no items' folder.
  const std::string failed = local_.path() + "/out/failed.zip";
  // The good item comes first in the request, so a file that has already arrived may have to be
  // cleared away when this one fails.
  const std::string missing = "s3://" + bucket_ + "-missing/a.txt";
  auto refused = downloader.DownloadAsZipWithCallback(base::Context(), {url + "p/a.txt", missing},
                                                      failed, apiCredentials(*server_));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("failed to download " + missing + ": "))
      << refused.error().message();
  EXPECT_FALSE(fs::exists(failed));
  // Still one entry, the items.zip of the first half.
  EXPECT_EQ(std::distance(fs::directory_iterator(local_.path() + "/out"), fs::directory_iterator()),
            1);
}

// One progress call as the session passed it on, without the project, the session ID and the two
// floating-point values, which these tests do not compare.
struct SessionReport {
  std::string label;
  std::int64_t downloaded;
  std::int64_t total;
};

// A session downloader whose reports the test keeps.
struct SessionRig {
  // Members are built in the order of declaration, and the session is built from this downloader,
  // so it has to stand before it.
  Downloader downloader;
  // Held while a report is added. The tests read `reports` without it, after the session's call
  // has returned.
  std::mutex mu;
  std::vector<SessionReport> reports;
  // Each report is checked for the IDs "p1" and "s1", so a test that uses the rig must start its
  // downloads with those. The callback keeps a pointer to the rig, which therefore has to stay in
  // place; the mutex already rules out copying and moving it.
  ProgressDownloader session{downloader, [this](const std::string& project, const std::string& id,
                                                const std::string& label, std::int64_t downloaded,
                                                std::int64_t total, double, double) {
                               EXPECT_EQ(project, "p1");
                               EXPECT_EQ(id, "s1");
                               const std::lock_guard lock(mu);
                               reports.push_back({label, downloaded, total});
                             }};
};

// The user's own report.pdf is in the way, so the session picks "report (1).pdf" and reports
// success, where the plain downloader would refuse.
TEST_F(DownloaderTest, ASessionNeverOverwritesAndLeavesNoHiddenFileBehind) {
  const std::string bytes = put("docs/report.pdf", 2 * kPart + 3);
  SessionRig rig;
  const std::string url = "s3://" + bucket_ + "/docs/report.pdf";
  const std::string wanted = local_.WriteFile("in/report.pdf", "mine");
  ASSERT_TRUE(rig.session.DownloadWithProgress(base::Context(), "p1", "s1", url, wanted,
                                               apiCredentials(*server_)));
  EXPECT_EQ(base::ReadFile(wanted).value_or(""), "mine");
  EXPECT_EQ(base::ReadFile(local_.path() + "/in/report (1).pdf").value_or("") == bytes, true);
  ASSERT_FALSE(rig.reports.empty());
  // The last report must reach the end: 2 * 786432 + 3 = 1572867 bytes for both numbers, under the
  // file's name and not its key.
  const SessionReport& last = rig.reports.back();
  EXPECT_EQ(last.label, "report.pdf");
  EXPECT_EQ(last.downloaded, 2 * kPart + 3);
  EXPECT_EQ(last.total, 2 * kPart + 3);

  // A failed download leaves neither its hidden file nor anything at the destination.
  auto failed =
      rig.session.DownloadWithProgress(base::Context(), "p1", "s1", url + ".missing",
                                       local_.path() + "/in/gone.pdf", apiCredentials(*server_));
  ASSERT_FALSE(failed);
  // A directory iterator also returns names that begin with a dot, so a hidden file left by either
  // download would show up in this list.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(local_.path() + "/in"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"report (1).pdf", "report.pdf"}));
}

// The folder holds 4 + 2 = 6 bytes, the total handed to the call, and the closing report must show
// 6 of 6.
TEST_F(DownloaderTest, ASessionReportsFoldersAndArchivesToTheirEnd) {
  ASSERT_TRUE(client_->PutObject(base::Context(), bucket_, "f/a.txt", storage::BodyOf("aaaa")));
  ASSERT_TRUE(client_->PutObject(base::Context(), bucket_, "f/b/c.txt", storage::BodyOf("cc")));
  const std::string url = "s3://" + bucket_ + "/f/";
  SessionRig rig;
  ASSERT_TRUE(rig.session.DownloadFolderWithProgress(
      base::Context(), "p1", "s1", url, local_.path() + "/f", apiCredentials(*server_), 6));
  EXPECT_EQ(base::ReadFile(local_.path() + "/f/b/c.txt").value_or(""), "cc");
  ASSERT_FALSE(rig.reports.empty());
  EXPECT_EQ(rig.reports.back().label, "Folder download complete");
  EXPECT_EQ(rig.reports.back().downloaded, 6);
  EXPECT_EQ(rig.reports.back().total, 6);

  // Starts the list anew, so that front() and back() below belong to the archive and not to the
  // folder download.
  rig.reports.clear();
  const std::string zip = local_.path() + "/f.zip";
  ASSERT_TRUE(rig.session.DownloadAsZipWithProgress(base::Context(), "p1", "s1", zip, {url},
                                                    apiCredentials(*server_)));
  ASSERT_GE(rig.reports.size(), 2u);
  EXPECT_EQ(rig.reports.front().label, "Creating ZIP archive");
  EXPECT_EQ(rig.reports.front().total, 0);
  // The closing report of an archive counts the bytes of the finished ZIP file, headers included,
  // and not the 6 bytes of its content.
  const std::int64_t size = static_cast<std::int64_t>(fs::file_size(zip));
  EXPECT_EQ(rig.reports.back().label, "ZIP archive complete");
  EXPECT_EQ(rig.reports.back().downloaded, size);
  EXPECT_EQ(rig.reports.back().total, size);
  EXPECT_EQ(zipListing(zip),
            "f/ -\nf/a.txt " + shortSha("aaaa") + "\nf/b/ -\nf/b/c.txt " + shortSha("cc") + "\n");
  EXPECT_FALSE(fs::exists(local_.path() + "/.download_s1_f.zip"));
}

// A downloader whose optimized downloader cannot be made, so that every call takes the plain road;
// `attempts` counts the tries to make it.
Downloader plainDownloader(const std::string& endpoint, std::atomic<int>& attempts) {
  base::TaskManager::InitShared(8);
  // The factory fails whenever it is called, which is what sends the Downloader down its other
  // road. It holds `attempts` by reference, so the counter has to outlive the returned object.
  return Downloader(
      endpoint, [&attempts](auto&&...) -> base::Result<std::unique_ptr<WasabiOptimizedDownloader>> {
        ++attempts;
        // This text appears again in the fallback message that a test looks for in the log.
        return base::Fail("no pool here");
      });
}

// A downloader whose optimized downloader uses the static settings, with no bandwidth test.
Downloader staticDownloader() {
  // The factory replaces only the way the optimized downloader is made. The requests still go to
  // the endpoint in each call's credentials, which is what the tests with a proxy rely on.
  return Downloader({}, [](S3ClientPool& pool, std::string_view endpoint, std::string_view region,
                           std::string_view key, std::string_view secret, std::string_view token) {
    auto made = WasabiOptimizedDownloader::New(pool, endpoint, region, key, secret, token);
    // An error is handed back as it is; the mode can be switched only on a downloader that was
    // made.
    if (made)
      (*made)->EnableAdaptiveMode(false);
    return made;
  });
}

// Lists files and folders at every depth as paths relative to `folder`, hidden ones included. The
// order of a directory walk is not fixed, hence the sort. The folder must exist: the iterator
// throws otherwise, which fails the test.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// The item's last path component is "..", which as an entry name would point outside the archive.
// It is replaced by "item_0", and the file below it keeps its own name.
TEST_F(DownloaderTest, AZipItemNamedDotDotStaysInsideTheArchive) {
  ASSERT_TRUE(client_->PutObject(base::Context(), bucket_, "x/../a.txt", storage::BodyOf("alpha")));
  Downloader downloader = staticDownloader();
  const std::string zip = local_.path() + "/out/dots.zip";
  ASSERT_TRUE(downloader.DownloadAsZipWithCallback(base::Context(), {"s3://" + bucket_ + "/x/../"},
                                                   zip, apiCredentials(*server_)));
  EXPECT_EQ(zipListing(zip), "item_0/ -\nitem_0/a.txt " + shortSha("alpha") + "\n");
  // The archive is the sole entry in its folder, so the odd name has not put a file beside it
  // either.
  EXPECT_EQ(namesIn(local_.path() + "/out"), std::vector<std::string>{"dots.zip"});
}

// A bare prefix "photos" also matches the keys under "photos2/". Both layers are tried, the
// optimized downloader called directly and the Downloader that takes an S3 URL, and x.bin must
// turn up in neither folder.
TEST_F(DownloaderTest, AFolderNamedWithoutItsSlashTakesNoSibling) {
  put("photos/a.bin", 10);
  put("photos/trip/b.bin", 20);
  put("photos2/x.bin", 30);
  auto engine = downloader(server_->endpoint);
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(engine->DownloadFolder(base::Context(), bucket_, "photos", local_.path() + "/engine",
                                     credentials_));
  Downloader downloader = staticDownloader();
  ASSERT_TRUE(downloader.DownloadFolderWithCallback(base::Context(), "s3://" + bucket_ + "/photos",
                                                    local_.path() + "/downloader",
                                                    apiCredentials(*server_)));
  for (const char* folder : {"/engine", "/downloader"}) {
    EXPECT_EQ(namesIn(local_.path() + folder),
              (std::vector<std::string>{"a.bin", "trip", "trip/b.bin"}))
        << folder;
  }
}

// Both sessions ask for the same folder, which does not exist when they start. One must get "f"
// and the other "f (1)", each with the complete content, instead of mixing their files or failing
// on each other's.
TEST_F(DownloaderTest, TwoFolderSessionsToOneNewFolderGetAFolderEach) {
  put("f/a.bin", 3 * kPart);
  put("f/b.bin", 10);
  Downloader downloader = staticDownloader();
  const std::string url = "s3://" + bucket_ + "/f/";
  const std::string into = local_.path() + "/f";
  // Declared outside the block so that they can be read after it; each is written by one thread
  // alone.
  base::Status first;
  base::Status second;
  {
    ProgressDownloader one(downloader, {});
    ProgressDownloader two(downloader, {});
    const api::S3Credentials credentials = apiCredentials(*server_);
    // A jthread joins when it is destroyed. Locals go in reverse order, so both threads have ended
    // before the credentials and the two sessions they use are gone.
    const std::jthread a([&] {
      first =
          one.DownloadFolderWithProgress(base::Context(), "p1", "s1", url, into, credentials, 0);
    });
    const std::jthread b([&] {
      second =
          two.DownloadFolderWithProgress(base::Context(), "p1", "s2", url, into, credentials, 0);
    });
  }
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(second) << second.error().message();
  // Which session got which folder is left open, as that depends on timing.
  EXPECT_EQ(
      namesIn(local_.path()),
      (std::vector<std::string>{"f", "f (1)", "f (1)/a.bin", "f (1)/b.bin", "f/a.bin", "f/b.bin"}));
}

TEST_F(DownloaderTest, ASessionKeepsLongNamesWithinTheLimit) {
  // 253 bytes: a legal name, but not with the 47 bytes of a hidden download's prefix, nor with a
  // number beside it.
  std::string stem;
  // Each character takes three bytes in UTF-8: 83 * 3 = 249, and ".bin" makes 253 of the 255 bytes
  // that common Linux file systems allow for a name.
  for (int i = 0; i < 83; ++i)
    stem += "日";
  const std::string bytes = put("long.bin", 10);
  const std::string url = "s3://" + bucket_ + "/long.bin";
  Downloader downloader = staticDownloader();
  ProgressDownloader session(downloader, {});
  const api::S3Credentials credentials = apiCredentials(*server_);
  // The first round takes the name itself and the second finds it occupied and needs a number.
  for (int i = 0; i < 2; ++i) {
    auto got = session.DownloadWithProgress(base::Context(), "p1", "s1", url,
                                            local_.path() + "/" + stem + ".bin", credentials);
    ASSERT_TRUE(got) << got.error().message();
  }
  // The archive has the same stem but another extension, so it meets no file of that name and
  // keeps the whole stem.
  auto zipped = session.DownloadAsZipWithProgress(
      base::Context(), "p1", "s1", local_.path() + "/" + stem + ".zip", {url}, credentials);
  ASSERT_TRUE(zipped) << zipped.error().message();

  // The number " (1)" adds four bytes, and 253 + 4 = 257 would be too long. Without one whole
  // character it is 246 + 4 + 4 = 254. Cutting three bytes at once keeps the name valid UTF-8.
  const std::string shorter = stem.substr(0, stem.size() - 3);  // one character less
  std::vector<std::string> want{stem + ".bin", shorter + " (1).bin", stem + ".zip"};
  std::sort(want.begin(), want.end());
  // The exact list also shows that none of the three downloads left its hidden file.
  EXPECT_EQ(namesIn(local_.path()), want);
  EXPECT_EQ(base::ReadFile(local_.path() + "/" + shorter + " (1).bin").value_or("") == bytes, true);
}

// The transport's one event-loop thread moves the bytes of every download of the process: a
// progress callback that is held (a page slow to take events, a blocked standard output) holds
// up its own reports, never the bytes of another download, on either road.
TEST_F(DownloaderTest, AHeldProgressCallbackStallsNoOtherDownload) {
  const api::S3Credentials credentials = apiCredentials(*server_);
  // Large enough that its bytes are still arriving when the first report is due.
  const std::string big = put("held/big.bin", 48 * kMiB);
  // 3 * 786432 + 1 bytes make four parts with the static settings, so the second download needs
  // several answers while the first one is held.
  const std::string small = put("held/small.bin", 3 * kPart + 1);
  std::atomic<int> attempts = 0;
  for (const bool plainRoad : {false, true}) {
    SCOPED_TRACE(plainRoad ? "plain road" : "optimized road");
    Downloader downloader =
        plainRoad ? plainDownloader(server_->endpoint, attempts) : staticDownloader();
    // Part of the local file names, so that the second round does not run into the files of the
    // first.
    const std::string road = plainRoad ? "plain" : "optimized";
    // Serves as a gate and does not cancel the download: the callback waits on it, and Cancel()
    // opens it for this and later reports. The download itself runs under a context of its own and
    // is expected to succeed.
    const base::Context release = base::Context::WithCancel(base::Context());
    std::atomic<bool> held = false;
    base::Status heldResult;
    std::thread first([&] {
      heldResult = downloader.DownloadWithCallback(
          base::Context(), "s3://" + bucket_ + "/held/big.bin", local_.path() + "/" + road + "-big",
          credentials, [&](std::int64_t, std::int64_t, double) {
            // Set before the wait, so the test knows that the callback is being held and not
            // merely about to start.
            held = true;
            release.WaitFor(60s);
          });
    });
    // An EXPECT and not an ASSERT: leaving the test here would destroy a thread that has not been
    // joined, which ends the whole program.
    EXPECT_TRUE(support::WaitUntil([&] { return held.load(); }, 30s));

    // While the callback is held, another download through the same transport arrives whole.
    std::atomic<bool> otherDone = false;
    base::Status otherResult;
    std::thread second([&] {
      otherResult =
          downloader.DownloadWithCallback(base::Context(), "s3://" + bucket_ + "/held/small.bin",
                                          local_.path() + "/" + road + "-small", credentials,
                                          [](std::int64_t, std::int64_t, double) {});
      otherDone = true;
    });
    // These 20 seconds are well below the 60 that the callback may wait, so a download that gets
    // through only after the callback gave up does not count as a success.
    EXPECT_TRUE(support::WaitUntil([&] { return otherDone.load(); }, 20s))
        << "a held callback stalled another download";
    // Has to come before the joins, or first.join() would sit out the rest of the callback's wait.
    release.Cancel();
    second.join();
    first.join();
    // Fatal assertions are possible from here on, as both threads have been joined. The held
    // download must have arrived whole too: the delay may cost it time but no bytes.
    ASSERT_TRUE(otherResult) << otherResult.error().message();
    EXPECT_TRUE(base::ReadFile(local_.path() + "/" + road + "-small").value_or("") == small);
    ASSERT_TRUE(heldResult) << heldResult.error().message();
    EXPECT_TRUE(base::ReadFile(local_.path() + "/" + road + "-big").value_or("") == big);
  }
}

// The largest size is 8 MiB and one byte, 8388609 bytes, so the file needs a second part of a
// single byte. That is the figure expected in the log line about the settings.
TEST_F(DownloaderTest, ThePlainRoadBringsFilesWholeAndNeverReplacesOne) {
  std::atomic<int> attempts = 0;
  Downloader plain = plainDownloader(server_->endpoint, attempts);
  const api::S3Credentials credentials = apiCredentials(*server_);
  base::LogCapture log;
  // Counts the downloads by hand: three sizes, then a taken destination, a missing object and a
  // source that is no S3 URL, six in all. The factory must have been tried as many times, so a
  // failure to make the optimized downloader is not remembered.
  int calls = 0;
  for (const std::int64_t size : {std::int64_t{0}, std::int64_t{1}, 8 * kMiB + 1}) {
    const std::string key = "plain/" + std::to_string(size) + ".bin";
    const std::string bytes = put(key, size);
    const std::string path = local_.path() + "/" + std::to_string(size) + ".bin";
    std::int64_t reportedTotal = -1;
    auto got = plain.DownloadWithCallback(
        base::Context(), "s3://" + bucket_ + "/" + key, path, credentials,
        [&](std::int64_t, std::int64_t total, double) { reportedTotal = total; });
    ++calls;
    ASSERT_TRUE(got) << size << ": " << got.error().message();
    // The fallback "-" keeps a missing file from passing for the empty one of the first round.
    EXPECT_EQ(base::ReadFile(path).value_or("-") == bytes, true) << size;
    EXPECT_TRUE(reportedTotal == -1 || reportedTotal == size) << size;
  }
  const auto lines = log.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "failed to create optimized downloader: no pool here; falling back to the "
                      "transfer library"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Starting S3 download with dynamic settings - concurrency: 2, part size: 8 "
                      "MB (file size: 8388609 bytes)"),
            lines.end());

  const std::string url = "s3://" + bucket_ + "/plain/1.bin";
  const std::string taken = local_.WriteFile("taken.bin", "mine");
  auto refused = plain.DownloadWithCallback(base::Context(), url, taken, credentials);
  ++calls;
  ASSERT_FALSE(refused);
  // The wording is this road's own: the optimized road says "failed to create file" for the same
  // case.
  EXPECT_EQ(refused.error().message(),
            "failed to create output file: open " + taken + ": file exists");
  EXPECT_EQ(base::ReadFile(taken).value_or(""), "mine");

  const std::string gone = local_.path() + "/gone.bin";
  auto missing = plain.DownloadWithCallback(base::Context(), url + ".missing", gone, credentials);
  ++calls;
  ASSERT_FALSE(missing);
  // On this road a missing object has the general prefix "download failed: ", where the optimized
  // road speaks of the object info.
  EXPECT_TRUE(missing.error().message().starts_with("download failed: "))
      << missing.error().message();
  EXPECT_FALSE(fs::exists(gone));

  // This call counts as well: the optimized downloader is tried before the source is found not to
  // be an S3 URL.
  auto local = plain.DownloadWithCallback(base::Context(), "/etc/hosts", gone, credentials);
  ++calls;
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error().message(), "source \"/etc/hosts\" is not an S3 URL");
  // Every call tries the optimized downloader again.
  EXPECT_EQ(attempts.load(), calls);
}

// Covers success, some files failing, a listing that fails and a folder without objects. The
// layout must be the same as on the optimized road, down to the folder made from a marker key and
// the sibling left out.
TEST_F(DownloaderTest, ThePlainRoadBringsAFolderWholeOrSaysWhatFailed) {
  // 9 MiB is more than one 8 MiB part, so this file arrives in pieces.
  const std::string a = put("photos/a.bin", 9 * kMiB);
  const std::string b = put("photos/trip/b.bin", 10);
  put("photos/trip/empty.txt", 0);
  put("photos/marker-only/", 0);
  put("photos2/other.bin", 20);
  std::atomic<int> attempts = 0;
  Downloader plain = plainDownloader(server_->endpoint, attempts);
  const api::S3Credentials credentials = apiCredentials(*server_);
  const std::string url = "s3://" + bucket_ + "/";

  const std::string into = local_.path() + "/photos";
  ASSERT_TRUE(plain.DownloadFolderWithCallback(base::Context(), url + "photos", into, credentials));
  EXPECT_EQ(namesIn(into), (std::vector<std::string>{"a.bin", "marker-only", "trip", "trip/b.bin",
                                                     "trip/empty.txt"}));
  EXPECT_EQ(base::ReadFile(into + "/a.bin").value_or("") == a, true);
  EXPECT_EQ(base::ReadFile(into + "/trip/b.bin").value_or("") == b, true);

  // Two files already there: both fail, the third arrives, and nothing of ours is touched.
  const std::string again = local_.path() + "/again";
  local_.WriteFile("again/a.bin", "mine");
  local_.WriteFile("again/trip/b.bin", "mine too");
  auto failed =
      plain.DownloadFolderWithCallback(base::Context(), url + "photos/", again, credentials);
  ASSERT_FALSE(failed);
  // The count covers both files while only one is described. The expected text stops after the
  // folder, because either a.bin or trip/b.bin may fail first.
  EXPECT_TRUE(failed.error().message().starts_with(
      "download failed with 2 errors, first error: failed to create file " + again + "/"))
      << failed.error().message();
  EXPECT_EQ(base::ReadFile(again + "/a.bin").value_or(""), "mine");
  EXPECT_EQ(base::ReadFile(again + "/trip/empty.txt").value_or("-"), "");

  auto unlisted =
      plain.DownloadFolderWithCallback(base::Context(), "s3://" + bucket_ + "-missing/photos/",
                                       local_.path() + "/none", credentials);
  ASSERT_FALSE(unlisted);
  EXPECT_TRUE(unlisted.error().message().starts_with("listing failed with 1 errors, first error: "))
      << unlisted.error().message();
  // namesIn needs the folder to exist, so this line also shows that the target is created even
  // when the listing then fails.
  EXPECT_TRUE(namesIn(local_.path() + "/none").empty());

  base::LogCapture log;
  // A prefix without any objects is no error: the call succeeds and leaves a line in the log.
  ASSERT_TRUE(plain.DownloadFolderWithCallback(base::Context(), url + "nothing/",
                                               local_.path() + "/empty", credentials));
  const auto lines = log.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "No files found in folder: " + url + "nothing/"),
            lines.end());
}

// The items are a file and a folder named without its slash. The listing must have the same form
// as on the optimized road, since an archive should not show which road brought its files.
TEST_F(DownloaderTest, AZipGoesThePlainRoadToo) {
  ASSERT_TRUE(client_->PutObject(base::Context(), bucket_, "z/a.txt", storage::BodyOf("alpha")));
  ASSERT_TRUE(client_->PutObject(base::Context(), bucket_, "z/d/x.txt", storage::BodyOf("ex")));
  std::atomic<int> attempts = 0;
  Downloader plain = plainDownloader(server_->endpoint, attempts);
  const std::string url = "s3://" + bucket_ + "/z/";
  const std::string zip = local_.path() + "/z.zip";
  ASSERT_TRUE(plain.DownloadAsZipWithCallback(base::Context(), {url + "a.txt", url + "d"}, zip,
                                              apiCredentials(*server_)));
  EXPECT_EQ(zipListing(zip),
            "a.txt " + shortSha("alpha") + "\nd/ -\nd/x.txt " + shortSha("ex") + "\n");
}

// Waits until `proxy` holds a request stalled, or a few seconds have passed.
bool stalled(const support::FaultProxy& proxy) {
  // At most 500 waits of 10 ms, about 5 seconds, so a stall that does not come fails the test
  // instead of hanging it.
  for (int i = 0; i < 500 && proxy.Applied(support::FaultProxy::Fault::kStall) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop ends for either reason, so the count is read again to tell a stall from a timeout.
  return proxy.Applied(support::FaultProxy::Fault::kStall) > 0;
}

// Cancels once in the middle of a file and once in the middle of a folder, each time when the
// proxy holds a part and the download is certain to be unfinished.
TEST_F(DownloaderTest, ACancelledSessionLeavesNoFileBehind) {
  const std::string whole = put("c/whole.bin", 3 * kPart);
  put("c/held.bin", 3 * kPart);
  support::FaultProxy proxy(server_->endpoint);
  api::S3Credentials credentials = apiCredentials(*server_);
  // Sends the session's requests through the proxy; the objects were stored through the direct
  // client.
  credentials.Endpoint = proxy.endpoint();
  Downloader downloader = staticDownloader();
  ProgressDownloader session(downloader, {});
  const std::string url = "s3://" + bucket_ + "/c/";

  // Mid-file: one part of the file is held until the download is cancelled.
  proxy.Add({.fault = support::FaultProxy::Fault::kStall,
             .method = "GET",
             .target_contains = "held.bin"});
  {
    const base::Context ctx = base::Context::WithCancel(base::Context());
    // The download call blocks this thread, so the cancelling has to come from another one. It
    // waits for the stall first, because a cancel before any request would not test a download in
    // progress.
    std::thread canceller([&] {
      if (stalled(proxy))
        ctx.Cancel();
    });
    auto got = session.DownloadWithProgress(ctx, "p1", "s1", url + "held.bin",
                                            local_.path() + "/file/held.bin", credentials);
    // Joined before the first fatal assertion, which could otherwise leave the block with the
    // thread still running.
    canceller.join();
    ASSERT_FALSE(got);
    // The kind of the error matters and not just the failure: a caller must be able to tell a
    // cancel from a broken download.
    EXPECT_TRUE(base::Is(got.error(), base::ErrorKind::kCanceled)) << got.error().message();
    EXPECT_TRUE(namesIn(local_.path() + "/file").empty());
  }

  // Mid-folder: the other file arrives whole; the held one leaves nothing.
  proxy.Add({.fault = support::FaultProxy::Fault::kStall,
             .method = "GET",
             .target_contains = "held.bin"});
  // The proxy's count goes on from the first half, so the second canceller waits for it to rise
  // above this value. Waiting for any stall would end at once, on the earlier one.
  const int before = proxy.Applied(support::FaultProxy::Fault::kStall);
  const base::Context ctx = base::Context::WithCancel(base::Context());
  std::thread canceller([&] {
    for (int i = 0; i < 500 && proxy.Applied(support::FaultProxy::Fault::kStall) == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Cancels even when no stall was seen, so that a request held later cannot keep the folder
    // download waiting.
    ctx.Cancel();
  });
  const std::string folder = local_.path() + "/folder";
  auto got = session.DownloadFolderWithProgress(ctx, "p1", "s1", url, folder, credentials, 0);
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), base::ErrorKind::kCanceled)) << got.error().message();
  // whole.bin may or may not have been finished when the cancel came, so an empty folder passes as
  // well. What is there must be that file with all its bytes, and no trace of held.bin.
  for (const std::string& name : namesIn(folder)) {
    EXPECT_EQ(name, "whole.bin");
    EXPECT_EQ(base::ReadFile(folder + "/" + name).value_or("") == whole, true);
  }
}

// Two projects on two storage servers (two proxies in front of the gateway are two endpoints), and
// a project in another region of the first server, downloaded from through one downloader one
// after the other: each download's requests reach its own server and are signed for its own region,
// so no server is handed another project's bucket, keys or token. (The proxies see every request:
// each exchange has a connection of its own.)
TEST_F(DownloaderTest, EachProjectDownloadsFromItsOwnServerAndRegion) {
  const std::string bytes = put("routes/a.bin", 3 * kPart);
  put("routes/dir/b.bin", 2 * kPart);
  // Both proxies lead to the same gateway, so the bucket exists behind each and a request sent to
  // the wrong one would succeed. Only the proxies' own records can show the mistake.
  support::FaultProxy servers[2] = {support::FaultProxy(server_->endpoint),
                                    support::FaultProxy(server_->endpoint)};
  const std::string otherRegion = "eu-west-2";
  // With equal regions the steps would not differ in their signatures and the test would prove
  // nothing.
  ASSERT_NE(server_->region, otherRegion);
  struct Step {
    // An index into `servers`; with two of them, 1 - server is the other one.
    int server;
    std::string region;
  };
  // The steps change the server alone, then server and region together, then the server alone
  // again, and at last return to the first pair. A client kept from an earlier step and used for
  // the wrong pair would be noticed.
  const Step steps[] = {{0, server_->region},
                        {1, server_->region},
                        {0, otherRegion},
                        {1, otherRegion},
                        {0, server_->region}};
  Downloader downloader = staticDownloader();
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(::testing::Message()
                 << "step " << i << ": server " << step.server << " in " << step.region);
    api::S3Credentials credentials = apiCredentials(*server_);
    credentials.Endpoint = servers[step.server].endpoint();
    credentials.Region = step.region;
    // The proxies collect requests over all steps, so the counts from before the step mark where
    // its own requests begin.
    const std::size_t before[2] = {servers[0].Requests().size(), servers[1].Requests().size()};

    // The step's number gives each round a fresh folder, as the object is the same and an existing
    // file would be refused.
    const std::string file = local_.path() + "/" + std::to_string(i) + "/a.bin";
    auto got = downloader.DownloadWithCallback(base::Context(), "s3://" + bucket_ + "/routes/a.bin",
                                               file, credentials);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(base::ReadFile(file).value_or("") == bytes, true);
    const std::string folder = local_.path() + "/" + std::to_string(i) + "/dir";
    auto folderGot = downloader.DownloadFolderWithCallback(
        base::Context(), "s3://" + bucket_ + "/routes/dir/", folder, credentials);
    ASSERT_TRUE(folderGot) << folderGot.error().message();
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"b.bin"});

    const support::FaultProxy& own = servers[step.server];
    const support::FaultProxy& other = servers[1 - step.server];
    // An unchanged count means that not even a lookup or a listing went to the other server.
    EXPECT_EQ(other.Requests().size(), before[1 - step.server]);
    const std::vector<std::string> requests = own.Requests();
    const std::vector<std::string> signatures = own.Authorizations();
    const std::size_t first = before[step.server];
    EXPECT_GE(requests.size(), first + 3);  // the file's header and part, the folder's listing
    // An AWS version 4 signature names its scope as date, region, service and "aws4_request". The
    // slash in front makes the region match as a whole and not as the end of a longer name.
    const std::string scope = "/" + step.region + "/s3/aws4_request";
    // Starts at this step's first request, since earlier ones may rightly carry another region.
    // Both lists are read with the same index, so the message can name the request that a
    // signature belongs to.
    for (std::size_t r = first; r < signatures.size(); ++r)
      EXPECT_NE(signatures[r].find(scope), std::string::npos)
          << requests[r] << ": " << signatures[r];
  }
}

TEST_F(DownloaderTest, AnObjectReplacedDuringTheDownloadFailsIt) {
  put("moving.bin", 3 * kPart);
  // The same size, so that every range is still inside it, and other bytes, so another ETag.
  const std::string next = support::PatternBytes(static_cast<std::size_t>(3 * kPart), 4);
  // The static settings split the object into three parts, so one can be delayed while the others
  // are served from the first version.
  Downloader downloader = staticDownloader();
  const std::string path = local_.path() + "/moving.bin";
  // One part is told to slow down while the others are answered; while it waits a quarter of a
  // second or more to be tried again, the object is replaced, and the retry meets another
  // version.
  support::FaultProxy proxy(server_->endpoint);
  proxy.Add({.fault = support::FaultProxy::Fault::kSlowDown,
             .method = "GET",
             .target_contains = "moving.bin"});
  api::S3Credentials credentials = apiCredentials(*server_);
  credentials.Endpoint = proxy.endpoint();
  // Written by the replacing thread; it stays false if the slow-down was not seen in time or the
  // new object could not be stored.
  std::atomic<bool> replaced = false;
  std::thread replacer([&] {
    if (support::WaitUntil([&] { return proxy.Applied(support::FaultProxy::Fault::kSlowDown) > 0; },
                           30s)) {
      // Goes straight to the gateway and not through the proxy, so the rule for the download
      // cannot delay it.
      replaced = client_->PutObject(base::Context(), bucket_, "moving.bin", storage::BodyOf(next))
                     .has_value();
    }
  });
  auto got = downloader.DownloadWithCallback(base::Context(), "s3://" + bucket_ + "/moving.bin",
                                             path, credentials);
  replacer.join();
  // Checked before the result: without a replacement, a failed download would have some other
  // cause and say nothing about this case.
  ASSERT_TRUE(replaced);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message().find("object changed during download"), std::string::npos)
      << got.error().message();
  // The parts that had already arrived belong to the older version, so the file is removed and not
  // left as a mix of two.
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(DownloaderTest, AFileThatAppearsMeanwhileKeepsItsContent) {
  // 64 parts of 768 KiB are 48 MiB, long enough for a report to come while bytes are still
  // missing.
  const std::string bytes = put("late/report.txt", 64 * kPart);
  Downloader downloader = staticDownloader();
  const std::string wanted = local_.path() + "/report.txt";
  bool written = false;
  // The wanted name is free when the session starts and gets taken on the way. The callback writes
  // the file once, at the first report that is short of the total; writing at the end could come
  // too late to matter.
  ProgressDownloader session(downloader,
                             [&](const std::string&, const std::string&, const std::string&,
                                 std::int64_t downloaded, std::int64_t total, double, double) {
                               // While the download runs, the user saves a file of that name.
                               if (downloaded < total && !std::exchange(written, true))
                                 local_.WriteFile("report.txt", "mine");
                             });
  ASSERT_TRUE(session.DownloadWithProgress(base::Context(), "p1", "s1",
                                           "s3://" + bucket_ + "/late/report.txt", wanted,
                                           apiCredentials(*server_)));
  // Without this the rest could fail merely because no report came before the end, and the case
  // would not have been tested at all.
  ASSERT_TRUE(written);
  // The user's file keeps the name and the download moves to "report (1).txt", so a name found
  // free at the start is not taken for granted when the file is put in place.
  EXPECT_EQ(base::ReadFile(wanted).value_or(""), "mine");
  EXPECT_EQ(base::ReadFile(local_.path() + "/report (1).txt").value_or("") == bytes, true)
      << ::testing::PrintToString(namesIn(local_.path()));
}

}  // namespace
}  // namespace s3
