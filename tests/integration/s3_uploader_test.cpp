// The upload engine against a real S3 gateway (the devstack's radosgw on loopback): single files
// around part boundaries, folders by each strategy, failures, retries, cancellation and a file
// that changes while it goes up, with a fault-injecting proxy where a request has to fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "cloud/path_manager.h"
#include "cloud/s3/shared/sizes.h"
#include "cloud/s3/upload/uploader.h"
#include "storage/client.h"
#include "support/fault_proxy.h"
#include "support/fifo_watchdog.h"
#include "support/pattern_bytes.h"
#include "support/read_override.h"
#include "support/scoped_env.h"
#include "support/shared_radosgw.h"
#include "support/storage_probe.h"
#include "support/wait_until.h"

namespace s3 {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Fault = support::FaultProxy::Fault;

// What an upload reported: its progress calls and that its bytes are all in storage.
struct Reports {
  // One progress call. The number is a running total for the upload, not the size of the latest
  // chunk, and the final report names "verification" in place of a file.
  struct Progress {
    std::int64_t transferred;
    std::string file;
  };
  // Guards progress and completions, which callbacks may write from threads other than the test's
  // own.
  std::mutex mu;
  std::vector<Progress> progress;
  int completions = 0;                                       // calls of storageComplete
  // Read without the mutex, so it must be set before the upload starts.
  std::function<void(std::int64_t transferred)> onProgress;  // runs inside the progress call

  // The callbacks capture this object by pointer, so it has to outlive the upload they are passed
  // to.
  UploadCallbacks callbacks() {
    return UploadCallbacks{
        .progress =
            [this](std::int64_t transferred, const std::string& file) {
              {
                // The lock ends before onProgress runs. A hook that blocks, as in the
                // held-callback test, would otherwise keep the mutex and block every other report
                // along with it.
                std::lock_guard lock(mu);
                progress.push_back({transferred, file});
              }
              if (onProgress)
                onProgress(transferred);
            },
        .storageComplete =
            [this] {
              std::lock_guard lock(mu);
              ++completions;
            },
    };
  }
};

// Lines come back in the order they were logged, which the retry test relies on when it checks
// them by index.
std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines,
                                           std::string_view start) {
  std::vector<std::string> found;
  for (const auto& line : lines) {
    if (line.starts_with(start))
      found.push_back(line);
  }
  return found;
}

// A test writes files below dir_, uploads them with uploader_ and inspects the result through
// client_. That client talks to the gateway directly even when the upload goes through the proxy,
// so injected faults do not disturb the checks.
class UploaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = support::SharedRadosgw();
    ASSERT_NE(server_, nullptr);
    auto client = storage::Client::Create(
        storage::ClientConfig{{server_->access_key_id, server_->secret_access_key, ""},
                              server_->region,
                              server_->endpoint});
    ASSERT_TRUE(client) << client.error().message();
    client_ = std::move(*client);
    // Each test creates its own bucket, so keys() and the count of open multipart uploads show
    // what this test left and nothing else.
    bucket_ = support::TestBucketName("up-");
    auto created = client_->CreateBucket(ctx_, bucket_);
    ASSERT_TRUE(created) << created.error().message();
  }

  // The endpoint is the one value that varies: the gateway itself, or the proxy in front of it.
  api::S3Credentials credentials(const std::string& endpoint) const {
    api::S3Credentials c;
    c.AccessKeyID = server_->access_key_id;
    c.SecretAccessKey = server_->secret_access_key;
    c.Region = server_->region;
    c.Bucket = bucket_;
    c.Endpoint = endpoint;
    return c;
  }
  api::S3Credentials credentials() const { return credentials(server_->endpoint); }
  // Credentials that reach the storage through a fault-injecting proxy.
  api::S3Credentials throughProxy() {
    // Creates proxy_, which is null before this, so a test must call throughProxy() before it adds
    // rules or reads the recorded requests.
    proxy_ = std::make_unique<support::FaultProxy>(server_->endpoint);
    return credentials(proxy_->endpoint());
  }

  // Joins the pieces as they are. A trailing or doubled slash in the key reaches the uploader
  // unchanged, and some tests depend on that.
  std::string destination(std::string_view key) const {
    return "s3://" + bucket_ + "/" + std::string(key);
  }

  // The object's bytes; empty with a test failure when it cannot be read.
  std::string object(const std::string& key) const {
    std::string bytes;
    auto got = client_->GetObject(ctx_, bucket_, key, std::nullopt,
                                  [&](std::uint64_t, std::string_view chunk) -> base::Status {
                                    bytes.append(chunk);
                                    return {};
                                  });
    EXPECT_TRUE(got) << key << ": " << got.error().message();
    return bytes;
  }

  // Reads one page of the listing. S3 returns up to 1000 keys per page in byte order, far more
  // than a test here stores, and the folder test compares that order directly.
  std::vector<std::string> keys() const {
    storage::ListObjectsRequest request;
    auto page = client_->ListObjectsV2(ctx_, bucket_, request);
    EXPECT_TRUE(page) << page.error().message();
    std::vector<std::string> out;
    if (page) {
      for (const auto& item : page->objects)
        out.push_back(item.key);
    }
    return out;
  }

  const support::Devstack::StorageServer* server_ = nullptr;
  std::unique_ptr<storage::Client> client_;
  std::unique_ptr<support::FaultProxy> proxy_;
  std::string bucket_;
  base::Context ctx_;
  support::TempDir dir_;
  base::TaskManager tasks_{4};
  cloud::PathManager paths_;
  // Takes the address of paths_ and uses tasks_, so both must be declared above it: members are
  // built in declaration order and destroyed in reverse.
  Uploader uploader_{"", &paths_, tasks_};
};

TEST_F(UploaderTest, AFileAroundPartBoundariesComesBackByteExact) {
  // Files up to 64 MiB go up in 8 MiB parts; one part or less is a single PUT.
  for (const std::int64_t size : {0L, 1L, 8 * kMiB - 1, 8 * kMiB, 8 * kMiB + 1, 20 * kMiB + 5}) {
    SCOPED_TRACE(size);
    const std::string bytes = support::PatternBytes(static_cast<std::size_t>(size));
    const std::string path = dir_.WriteFile(std::to_string(size) + "/x.bin", bytes);
    Reports reports;
    // The doubled slash is deliberate: the object is expected under a key with a single one, as in
    // "1//b/" giving "1/b/x.bin". The trailing slash makes the uploader append the file's name.
    const std::string prefix = std::to_string(size) + "//b/";
    auto uploaded =
        uploader_.Upload(ctx_, path, destination(prefix), credentials(), reports.callbacks());
    ASSERT_TRUE(uploaded) << uploaded.error().message();
    EXPECT_EQ(object(std::to_string(size) + "/b/x.bin"), bytes);

    std::lock_guard lock(reports.mu);
    EXPECT_EQ(reports.completions, 1);
    // An empty file reports completion but no progress, and the checks below would call back() on
    // an empty vector.
    if (size == 0) {
      EXPECT_TRUE(reports.progress.empty());
      continue;
    }
    ASSERT_GE(reports.progress.size(), 3u);
    const auto& last = reports.progress.back();
    EXPECT_EQ(last.file, "verification");
    EXPECT_EQ(last.transferred, size);
    // Parts may finish in any order, yet the reported total must not step backwards.
    for (std::size_t i = 1; i < reports.progress.size(); ++i)
      EXPECT_GE(reports.progress[i].transferred, reports.progress[i - 1].transferred);
  }
}

TEST_F(UploaderTest, AFolderGoesUpByEachStrategy) {
  // One folder per strategy, with the log line that proves which strategy was picked. The order of
  // expectedKeys matters, because it is compared with the bucket's listing as it comes.
  struct FolderCase {
    std::string name;
    // A size of -1 stands for the large sparse file.
    std::vector<std::pair<std::string, std::int64_t>> files;  // relative path, size
    std::string strategyLine;
    std::vector<std::string> expectedKeys;  // below the destination's "<name>/"
  };
  // The single file of 10 bytes still gets the "few large files" strategy, so a low count is
  // enough for it. In the hybrid case one file of 100 MiB among four gives the average of 25.0MB.
  // A space in a folder name becomes an underscore while one in a file name stays, and "My_Photos"
  // sorts before "big.bin" because capitals come first in byte order.
  std::vector<FolderCase> cases = {
      {"separate",
       {{"only.txt", 10}},
       "Upload strategy: Few large files strategy: 1 files, avg 0.0MB, 1 workers",
       {"only.txt"}},
      {"hybrid",
       {{"My Photos/a b.jpg", 3000}, {"deep/er/c.txt", 5}, {"z.txt", 1}, {"big.bin", -1}},
       "Upload strategy: Mixed files strategy: 4 files (1 large), avg 25.0MB, 4 workers",
       {"My_Photos/a b.jpg", "big.bin", "deep/er/c.txt", "z.txt"}},
      {"shared",
       {},
       "Upload strategy: Many small files strategy: 50 files, avg 0.0MB, 10 workers",
       {}},
  };
  // Fills the third case with n00.txt to n49.txt of 0 to 49 bytes, so the first file is empty. The
  // padded numbers keep the expected keys in byte order.
  for (int i = 0; i < 50; ++i) {
    const std::string name = fmt::format("n{:02}.txt", i);
    cases[2].files.push_back({name, i});
    cases[2].expectedKeys.push_back(name);
  }

  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = dir_.path() + "/" + c.name;
    std::map<std::string, std::string> contents;
    for (const auto& [relative, size] : c.files) {
      if (size < 0) {  // sparse: large (100 MiB and a byte) without taking the disk
        const std::string path = dir_.WriteFile(c.name + "/" + relative, "");
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(kLargeFileSize + 1));
        // Skips the entry in contents, so the large file is not downloaded for comparison; its
        // size is checked through HeadObject further down.
        continue;
      }
      contents[relative] = support::PatternBytes(static_cast<std::size_t>(size), 7);
      dir_.WriteFile(c.name + "/" + relative, contents[relative]);
    }
    base::LogCapture log;
    // The destination has no trailing slash, and the files still land directly below "<name>/",
    // without the source folder's name being added a second time.
    auto uploaded = uploader_.Upload(ctx_, root, destination(c.name), credentials());
    ASSERT_TRUE(uploaded) << uploaded.error().message();
    EXPECT_THAT(linesStartingWith(log.Lines(), "Upload strategy: "),
                ::testing::ElementsAre(c.strategyLine));

    std::vector<std::string> found;
    // The cases share one bucket, so the objects of earlier cases have to be filtered out by
    // prefix.
    for (const std::string& key : keys()) {
      if (key.starts_with(c.name + "/"))
        found.push_back(key.substr(c.name.size() + 1));
    }
    EXPECT_EQ(found, c.expectedKeys);
    for (const auto& [relative, bytes] : contents) {
      const std::string key =
          c.name + "/" + (relative.starts_with("My Photos/") ? "My_Photos/a b.jpg" : relative);
      EXPECT_EQ(object(key), bytes) << key;
    }
    if (c.name == "hybrid") {
      auto head = client_->HeadObject(ctx_, bucket_, "hybrid/big.bin");
      ASSERT_TRUE(head) << head.error().message();
      EXPECT_EQ(head->size, static_cast<std::uint64_t>(kLargeFileSize + 1));
      EXPECT_THAT(linesStartingWith(log.Lines(), "Hybrid approach: "),
                  ::testing::ElementsAre("Hybrid approach: 3 small files, 1 large files"));
    }
  }
}

TEST_F(UploaderTest, AnEmptyFolderSucceedsWithNothingUploaded) {
  std::filesystem::create_directory(dir_.path() + "/empty");
  Reports reports;
  base::LogCapture log;
  auto uploaded = uploader_.Upload(ctx_, dir_.path() + "/empty", destination("e/"), credentials(),
                                   reports.callbacks());
  ASSERT_TRUE(uploaded) << uploaded.error().message();
  EXPECT_THAT(log.Lines(),
              ::testing::Contains("No files found in directory: " + dir_.path() + "/empty"));
  EXPECT_TRUE(keys().empty());
  // Completion is reported even though there was nothing to store, so a caller waiting for it is
  // not left hanging.
  EXPECT_EQ(reports.completions, 1);
}

TEST_F(UploaderTest, BadInputFailsWithoutReportingStorageComplete) {
  const std::string file = dir_.WriteFile("a.txt", "a");
  // Opening a named pipe for reading blocks until a writer appears. The watchdog lets such an open
  // go after five seconds, so a regression fails the test and does not hang it.
  support::FifoWatchdog fifo(dir_.path() + "/pipe", 5s);
  // The first four inputs are rejected while the source and destination are examined. The pipe
  // gets as far as being opened, which is why its message alone carries the "non-retryable error"
  // prefix.
  const struct {
    std::string source;
    std::string destination;
    std::string error;
  } cases[] = {
      {file, "/tmp/local", "destination \"/tmp/local\" is not an S3 URL"},
      {file, "s3:///key", "invalid destination URL: invalid S3 URL \"s3:///key\": no bucket name"},
      {"", "s3://b/k", "invalid source URL: empty path"},
      {dir_.path() + "/missing", "s3://b/k",
       "failed to access source: stat " + dir_.path() + "/missing: no such file or directory"},
      {fifo.path(), destination("p/"),
       "non-retryable error: failed to open source file \"" + fifo.path() + "\": open " +
           fifo.path() + ": not a regular file"},
  };
  for (const auto& c : cases) {
    Reports reports;
    auto uploaded =
        uploader_.Upload(ctx_, c.source, c.destination, credentials(), reports.callbacks());
    ASSERT_FALSE(uploaded) << c.destination;
    EXPECT_EQ(uploaded.error().message(), c.error);
    // Completion means that the bytes are in storage, so no failure may report it.
    EXPECT_EQ(reports.completions, 0);
  }
  fifo.Stop();
  EXPECT_FALSE(fifo.Rescued()) << "the upload waited on the named pipe";
}

TEST_F(UploaderTest, OneFailingFileAmongManyLetsTheOthersFinish) {
  for (int i = 0; i < 60; ++i)
    dir_.WriteFile(fmt::format("many/f{:02}.txt", i), fmt::format("file {}", i));
  const auto creds = throughProxy();
  // The rule applies to a single request. A second attempt at this file would therefore succeed,
  // and the failure below also shows that AccessDenied is not retried.
  proxy_->Add({.fault = Fault::kAccessDenied, .method = "PUT", .target_contains = "f07.txt"});

  auto uploaded = uploader_.Upload(ctx_, dir_.path() + "/many", destination("m/"), creds);
  ASSERT_FALSE(uploaded);
  // The counts add up to the 60 files of the folder, and the message names the local path and the
  // target of the first failure.
  EXPECT_THAT(uploaded.error().message(),
              StartsWith("upload failed: 59 succeeded, 1 failed (first error: non-retryable "
                         "error: upload of \"" +
                         dir_.path() + "/many/f07.txt\" to \"s3://" + bucket_ +
                         "/m/f07.txt\" failed: AccessDenied: Access Denied"));
  EXPECT_THAT(uploaded.error().message(), ::testing::EndsWith(")"));
  const auto stored = keys();
  EXPECT_EQ(stored.size(), 59u);
  EXPECT_THAT(stored, ::testing::Not(::testing::Contains("m/f07.txt")));
}

TEST_F(UploaderTest, AResetAndASlowDownAreRetriedWithBackOff) {
  // 9 MiB makes two parts. A file of 8 MiB or less would go up in a single PUT without a part
  // number, and neither proxy rule would match it.
  const std::string bytes = support::PatternBytes(static_cast<std::size_t>(9 * kMiB));
  const std::string path = dir_.WriteFile("r.bin", bytes);
  const auto creds = throughProxy();
  // Breaks the connection after 64 KiB of the first part, in the middle of the request body.
  proxy_->Add({.fault = Fault::kResetRequest,
               .method = "PUT",
               .target_contains = "partNumber=1",
               .after_bytes = 64 * 1024});
  // Tried after the first rule retired: the second attempt's first part.
  proxy_->Add({.fault = Fault::kSlowDown, .method = "PUT", .target_contains = "partNumber=1"});

  base::LogCapture log;
  Reports reports;
  auto uploaded = uploader_.Upload(ctx_, path, destination("r/"), creds, reports.callbacks());
  ASSERT_TRUE(uploaded) << uploaded.error().message();
  EXPECT_EQ(object("r/r.bin"), bytes);

  const auto retries = linesStartingWith(log.Lines(), "[Retry");
  // Each of the two failures logs a reason and then a line for the new attempt, and the success
  // adds the fifth line.
  ASSERT_EQ(retries.size(), 5u) << ::testing::PrintToString(log.Lines());
  // A reset while the request is sent reads as one or the other, by when it strikes.
  EXPECT_THAT(retries[0],
              ::testing::MatchesRegex("\\[Retry\\] Upload failed \\(reason: "
                                      "(connection_reset|broken_pipe)\\), retrying in .*"));
  // The counter numbers the retries, not the attempts: "1/3" announces the second attempt, so two
  // retries end as "after 3 attempts".
  EXPECT_EQ(retries[1], "[Retry 1/3] Uploading: " + path + " -> s3://" + bucket_ + "/r/r.bin");
  EXPECT_THAT(retries[2], StartsWith("[Retry] Upload failed (reason: SlowDown), retrying in"));
  EXPECT_EQ(retries[3], "[Retry 2/3] Uploading: " + path + " -> s3://" + bucket_ + "/r/r.bin");
  EXPECT_EQ(retries[4], "[Retry Success] Upload completed after 3 attempts: " + path);
  // Bytes sent again by a retry are not counted past the file's size.
  std::lock_guard lock(reports.mu);
  ASSERT_FALSE(reports.progress.empty());
  EXPECT_EQ(reports.progress.back().file, "verification");
  for (const auto& report : reports.progress)
    EXPECT_LE(report.transferred, static_cast<std::int64_t>(bytes.size()));
}

TEST_F(UploaderTest, CancellingAFolderUploadEndsItAndLeavesNoMultipartUploadOpen) {
  dir_.WriteFile("c/a.txt", "a");
  dir_.WriteFile("c/b.txt", "b");
  // Three parts, so part 2 exists and the multipart upload is already open when the stall sets in.
  const std::string big = support::PatternBytes(static_cast<std::size_t>(20 * kMiB));
  dir_.WriteFile("c/big.bin", big);
  const auto creds = throughProxy();
  proxy_->Add({.fault = Fault::kStall, .method = "PUT", .target_contains = "partNumber=2"});

  // A context of its own for the upload: ctx_ stays usable for the listing after the cancellation.
  const base::Context upload = base::Context::WithCancel(ctx_);
  // Upload blocks the test's thread, so the cancellation has to come from another one. It waits
  // until the proxy has seen part 2, and cancels after 30 seconds in any case so that a missing
  // request cannot block the test for good.
  std::thread canceller([&] {
    support::WaitUntil(
        [&] {
          for (const auto& request : proxy_->Requests()) {
            if (request.find("partNumber=2") != std::string::npos)
              return true;
          }
          return false;
        },
        30s);
    upload.Cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  auto uploaded = uploader_.Upload(upload, dir_.path() + "/c", destination("c/"), creds);
  canceller.join();
  ASSERT_FALSE(uploaded);
  EXPECT_THAT(uploaded.error().message(), HasSubstr("upload cancelled by user"));
  // Covers the wait for part 2 as well: had that request never arrived, the canceller alone would
  // have used up its 30 seconds and this limit would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);

  tasks_.WaitAll();  // the running file ends on the task manager
  // Without the wait above, this could look at the bucket before the running file has aborted its
  // multipart upload.
  EXPECT_EQ(support::OpenMultipartUploads(*server_, bucket_), 0);
  EXPECT_THAT(keys(), ::testing::Not(::testing::Contains("c/big.bin")));
}

// The transport's one event-loop thread sends the bytes of every upload of the process: a
// progress callback that is held (a page slow to take events, a blocked standard output) holds
// up its own reports, never the bytes of another upload, and the held upload still ends at its
// total once the callback lets go.
TEST_F(UploaderTest, AHeldProgressCallbackStallsNoOtherUpload) {
  const std::string big = support::PatternBytes(static_cast<std::size_t>(24 * kMiB));
  const std::string heldPath = dir_.WriteFile("held/big.bin", big);
  const std::string freePath = dir_.WriteFile("free/small.bin", "free to go");
  // Serves as a latch. Each progress call waits on it, and once it is cancelled the later calls
  // pass without waiting.
  const base::Context release = base::Context::WithCancel(ctx_);
  // Written by the callback and polled by the test's thread, hence atomic.
  std::atomic<bool> held = false;
  Reports reports;
  reports.onProgress = [&](std::int64_t) {
    held = true;
    // The limit of 60 seconds lets the test end even if nothing releases the callback. It is
    // longer than the 20 seconds the other upload gets, so that upload has to finish while this
    // one is still held.
    release.WaitFor(60s);
  };
  base::Status heldResult;
  std::thread first([&] {
    heldResult =
        uploader_.Upload(ctx_, heldPath, destination("held/"), credentials(), reports.callbacks());
  });
  // EXPECT and not ASSERT while the threads run: an early return would destroy a joinable
  // std::thread, which terminates the process.
  EXPECT_TRUE(support::WaitUntil([&] { return held.load(); }, 30s));

  // While the callback is held, another upload through the same transport goes up whole.
  std::atomic<bool> otherDone = false;
  // A plain variable is enough, because it is read only after the thread has been joined.
  base::Status otherResult;
  std::thread second([&] {
    otherResult = uploader_.Upload(ctx_, freePath, destination("free/"), credentials());
    otherDone = true;
  });
  EXPECT_TRUE(support::WaitUntil([&] { return otherDone.load(); }, 20s))
      << "a held callback stalled another upload";
  // Must come before the joins, since the first upload cannot finish while its callback is held.
  release.Cancel();
  second.join();
  first.join();
  ASSERT_TRUE(otherResult) << otherResult.error().message();
  EXPECT_EQ(object("free/small.bin"), "free to go");
  ASSERT_TRUE(heldResult) << heldResult.error().message();
  EXPECT_EQ(object("held/big.bin"), big);
  std::lock_guard lock(reports.mu);
  ASSERT_FALSE(reports.progress.empty());
  EXPECT_EQ(reports.progress.back().file, "verification");
  EXPECT_EQ(reports.progress.back().transferred, 24 * kMiB);
}

TEST_F(UploaderTest, AFileThatChangesWhileItGoesUpIsNotStoredNorRetried) {
  // Three parts, so the file is read piece by piece and a change can fall between the first read
  // and the last.
  const std::string path =
      dir_.WriteFile("changing.bin", support::PatternBytes(static_cast<std::size_t>(20 * kMiB)));
  Reports reports;
  std::once_flag once;
  reports.onProgress = [&](std::int64_t) {
    // Appends once, on the first report. The temporary stream is flushed and closed at the end of
    // the statement, and the four extra bytes change both the size and the modification time.
    std::call_once(once, [&] { std::ofstream(path, std::ios::app) << "more"; });
  };
  base::LogCapture log;
  auto uploaded =
      uploader_.Upload(ctx_, path, destination("ch/"), credentials(), reports.callbacks());
  ASSERT_FALSE(uploaded);
  EXPECT_EQ(uploaded.error().message(),
            "non-retryable error: file \"" + path +
                "\" changed while it was uploaded (its size or modification time differ from "
                "when the upload started)");
  // The failure is final: the log must not show a single retry line.
  EXPECT_TRUE(linesStartingWith(log.Lines(), "[Retry").empty());
  EXPECT_THAT(keys(), ::testing::Not(::testing::Contains("ch/changing.bin")));
  // The parts sent before the change was noticed must be discarded too, not left in an open
  // multipart upload.
  EXPECT_EQ(support::OpenMultipartUploads(*server_, bucket_), 0);
}

// A file of one part is read whole before it is sent: a change while it goes up comes after the
// read, and the object is the version that was read, never a mix and never nothing.
TEST_F(UploaderTest, ASmallFileThatChangesWhileItIsSentStoresTheVersionThatWasRead) {
  const std::string path = dir_.WriteFile("small.bin", "the good copy");
  // Stores an older version under the same key first, so the final check can tell the new content
  // from an upload that left the old object in place.
  ASSERT_TRUE(uploader_.Upload(ctx_, path, destination("ch/"), credentials()));
  // 2 MiB fits one part, which selects the path that reads the whole file before sending.
  const std::string next = support::PatternBytes(static_cast<std::size_t>(2 * kMiB));
  dir_.WriteFile("small.bin", next);
  Reports reports;
  std::once_flag once;
  reports.onProgress = [&](std::int64_t) {
    std::call_once(once, [&] { std::ofstream(path, std::ios::app) << "more"; });
  };
  auto uploaded =
      uploader_.Upload(ctx_, path, destination("ch/"), credentials(), reports.callbacks());
  ASSERT_TRUE(uploaded) << uploaded.error().message();
  // The object must equal the content before the append: neither the older copy nor a version
  // ending in "more".
  EXPECT_EQ(object("ch/small.bin"), next);
}

TEST_F(UploaderTest, AFolderSendsRegularFilesAndLinksToThemAndSkipsPipesSocketsAndDevices) {
  const std::string root = dir_.path() + "/mixed";
  dir_.WriteFile("mixed/a.txt", "a");
  // What a link points to decides its fate: this one is stored under its own name with the
  // target's bytes, while the next one leads to a device and is skipped.
  std::filesystem::create_symlink(root + "/a.txt", root + "/link.txt");
  std::filesystem::create_symlink("/dev/null", root + "/null");
  // A pipe would block the task that opens it for good; the watchdog lets such an open go after a
  // while, so that the test fails rather than hangs.
  support::FifoWatchdog fifo(root + "/pipe", 5s);
  // Binding a Unix socket to a path creates the directory entry that the upload has to skip.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sockPath = root + "/sock";
  // sun_path has a fixed size, and a long temporary directory could exceed it. The strict
  // comparison leaves room for the terminating zero, which copy() does not write but the
  // zero-initialised struct already holds.
  ASSERT_LT(sockPath.size(), sizeof(address.sun_path));
  sockPath.copy(address.sun_path, sockPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);

  base::LogCapture log;
  auto uploaded = uploader_.Upload(ctx_, root, destination("x/"), credentials());
  fifo.Stop();
  ::close(sock);
  EXPECT_FALSE(fifo.Rescued()) << "a task waited on the named pipe";
  ASSERT_TRUE(uploaded) << uploaded.error().message();
  EXPECT_THAT(keys(), ::testing::UnorderedElementsAre("x/a.txt", "x/link.txt"));
  EXPECT_EQ(object("x/link.txt"), "a");
  // Compared as a subset in any order, since other log lines may stand between these.
  EXPECT_THAT(log.Lines(), ::testing::IsSupersetOf({
                               "Skipping " + root + "/null: not a regular file",
                               "Skipping " + root + "/pipe: not a regular file",
                               "Skipping " + root + "/sock: not a regular file",
                           }));
}

TEST_F(UploaderTest, AFolderWithPartsThatCannotBeReadFailsBeforeAnyByteIsSent) {
  const std::string root = dir_.path() + "/shoot";
  dir_.WriteFile("shoot/a.txt", "a");
  for (const char* name : {"l1", "l2", "l3", "l4", "l5"})
    dir_.WriteFile(fmt::format("shoot/{}/x.txt", name), "x");
  // Builds the message expected for one locked folder, so the cases below can chain several of
  // them.
  const auto denied = [&](const std::string& path) {
    return "open " + path + ": permission denied";
  };
  // The error names at most three folders and counts the rest: five locked ones give l1, l2 and
  // l3, then "and 2 more".
  const struct {
    std::string name;
    std::vector<std::string> locked;
    std::string source;
    std::string error;
  } cases[] = {
      {"a sub-folder", {root + "/l3"}, root, denied(root + "/l3")},
      {"the folder itself", {root}, root, denied(root)},
      {"many sub-folders",
       {root + "/l1", root + "/l2", root + "/l3", root + "/l4", root + "/l5"},
       root,
       denied(root + "/l1") + "; " + denied(root + "/l2") + "; " + denied(root + "/l3") +
           "; and 2 more"},
  };
  // No fault is added here; the proxy serves as a record of requests. It is shared by the cases,
  // so its list has to stay empty through all of them.
  const auto creds = throughProxy();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& path : c.locked)
      ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    Reports reports;
    base::Status uploaded;
    // Permission bits do not stop a process running as root, so the upload has to run in a setting
    // where mode 0 really denies reading.
    support::WithoutReadOverride([&] {
      uploaded = uploader_.Upload(ctx_, c.source, destination("s/"), creds, reports.callbacks());
    });
    // Restored before the first assertion. An early return would otherwise leave folders that
    // cannot be read, and the next case uses the same tree.
    for (const std::string& path : c.locked)
      ::chmod(path.c_str(), 0755);
    ASSERT_FALSE(uploaded);
    EXPECT_EQ(uploaded.error().message(),
              "cannot read the whole folder, nothing was uploaded: " + c.error);
    EXPECT_EQ(reports.completions, 0);
    EXPECT_TRUE(proxy_->Requests().empty()) << ::testing::PrintToString(proxy_->Requests());
  }
}

// A dangling link and a link back up the tree carry no data: they are named and left out.
TEST_F(UploaderTest, ADanglingLinkAndALinkCycleAreSkipped) {
  const std::string root = dir_.path() + "/links";
  dir_.WriteFile("links/a.txt", "a");
  dir_.WriteFile("links/sub/b.txt", "b");
  std::filesystem::create_symlink(root + "/nowhere", root + "/dangling");
  // Points from links/sub back to links, so a walk that followed it would go through sub/up/sub/up
  // until the system refuses.
  std::filesystem::create_directory_symlink(root, root + "/sub/up");
  base::LogCapture log;
  auto uploaded = uploader_.Upload(ctx_, root, destination("l/"), credentials());
  ASSERT_TRUE(uploaded) << uploaded.error().message();
  // Each file is stored once, which shows that the cycle was not walked a second time under a
  // longer key.
  EXPECT_THAT(keys(), ::testing::UnorderedElementsAre("l/a.txt", "l/sub/b.txt"));
  EXPECT_THAT(log.Lines(), ::testing::IsSupersetOf({
                               "Skipping entry that leads nowhere: stat " + root +
                                   "/dangling: no such file or directory",
                               "Skipping entry that leads nowhere: open " + root +
                                   "/sub/up: too many levels of symbolic links",
                           }));
}

// Folder names without Latin letters, or that differ only in punctuation, give one label: each
// sibling still gets a key of its own, the first in byte order the plain label.
TEST_F(UploaderTest, SiblingFoldersWithOneLabelEachKeepTheirFiles) {
  // The file names repeat within each pair, so two folders sharing one label would overwrite each
  // other's object.
  dir_.WriteFile("mix/Фото/1.jpg", "photo");
  dir_.WriteFile("mix/Видео/1.jpg", "video");
  dir_.WriteFile("mix/2024-01/x.txt", "dash");
  dir_.WriteFile("mix/2024 01/x.txt", "space");
  auto uploaded = uploader_.Upload(ctx_, dir_.path() + "/mix", destination("m/"), credentials());
  ASSERT_TRUE(uploaded) << uploaded.error().message();
  // Fewer than four keys would mean that one sibling replaced another.
  EXPECT_EQ(keys().size(), 4u) << ::testing::PrintToString(keys());
  // In UTF-8 "В" sorts before "Ф", so the video folder takes the plain label and the photo folder
  // the one with "_2".
  EXPECT_EQ(object("m/unnamed/1.jpg"), "video");
  EXPECT_EQ(object("m/unnamed_2/1.jpg"), "photo");
  // A space (0x20) sorts before a dash (0x2D), so "2024 01" gets the plain label even though it
  // was written second.
  EXPECT_EQ(object("m/2024_01/x.txt"), "space");
  EXPECT_EQ(object("m/2024_01_2/x.txt"), "dash");
}

}  // namespace
}  // namespace s3
