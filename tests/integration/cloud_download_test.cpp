// The coordinator's download sessions against the devstack with the real storage gateway
// (radosgw) and the real download engine: a file, a folder and a ZIP archive that arrive byte for
// byte with their events, a session that the user cancels, and a download of several items that
// stops at the first that fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "base/read_file.h"
#include "base/task_manager.h"
#include "cloud/api_client_adapter.h"
#include "cloud/manager.h"
#include "coordinator_fixture.h"
#include "net/http_client.h"
#include "storage/client.h"
#include "support/devstack.h"
#include "support/devstack_idp.h"
#include "support/expect_ok.h"
#include "support/pattern_bytes.h"
#include "support/recording_sink.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using support::ExpectOk;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

class DownloadRoadTest : public CoordinatorTest {
 protected:
  void put(const std::string& path, const std::string& bytes) {
    ExpectOk(
        store_->PutObject(app_, bucket_, "projects/alpha_test/" + path, storage::BodyOf(bytes)));
  }
  // The sessions in the order the page heard of them.
  std::vector<std::string> sessions() const {
    std::vector<std::string> ids;
    for (const auto& event : events_.Events()) {
      const std::string id = event.payload.value("downloadSessionId", "");
      if (!id.empty() && std::ranges::find(ids, id) == ids.end())
        ids.push_back(id);
    }
    return ids;
  }
  // A session's events, a run of progress reports counted as one.
  std::vector<std::string> eventsOf(const std::string& sessionID) const {
    std::vector<std::string> names;
    for (const auto& event : events_.Events()) {
      if (event.payload.value("downloadSessionId", "") != sessionID)
        continue;
      if (names.empty() || names.back() != event.name || event.name != "download:progress")
        names.push_back(event.name);
    }
    return names;
  }
  nlohmann::json lastOf(const std::string& sessionID) const {
    nlohmann::json last;
    for (const auto& event : events_.Events()) {
      if (event.payload.value("downloadSessionId", "") == sessionID)
        last = event.payload;
    }
    return last;
  }
  bool ended(const std::string& sessionID) const {
    const auto names = eventsOf(sessionID);
    return !names.empty() &&
           (names.back() == "download:complete" || names.back() == "download:error" ||
            names.back() == "download:cancelled");
  }
  // Starts a session with `start` and waits for its end; its ID.
  template <class Start>
  std::string run(Start start) {
    const std::size_t before = sessions().size();
    EXPECT_TRUE(start());
    const auto after = sessions();
    if (after.size() != before + 1)
      return "";
    const std::string id = after.back();
    EXPECT_TRUE(support::WaitUntil([&] { return ended(id); }, 120s));
    return id;
  }
};

TEST_F(DownloadRoadTest, FilesFoldersAndArchivesArriveWithTheirEvents) {
  const std::string report = support::PatternBytes(3 * 1024 * 1024 + 17, 5);
  put("docs/report.pdf", report);
  put("photos/a.jpg", "aaa");
  put("photos/trip/b.jpg", "bb");
  put("photos2/c.jpg", "c");

  // A file whose name is taken lands beside it; "download:complete" names what was asked for.
  const std::string wanted = dir_.WriteFile("out/report.pdf", "mine");
  const std::string file = run([&] {
    return coordinator_->StartDownloadWithProject(app_, project_.ID, "/docs/report.pdf", wanted);
  });
  EXPECT_THAT(eventsOf(file),
              ElementsAre("download:started", "download:progress", "download:complete"));
  EXPECT_EQ(lastOf(file)["destinationPath"], wanted);
  EXPECT_EQ(base::ReadFile(wanted).value_or(""), "mine");
  EXPECT_EQ(base::ReadFile(dir_.path() + "/out/report (1).pdf").value_or("") == report, true);

  // A folder: its own objects only, not its sibling's whose name begins alike.
  const std::string folder = run([&] {
    return coordinator_->StartFolderDownloadWithProject(app_, project_.ID, "photos",
                                                        dir_.path() + "/photos", 5);
  });
  EXPECT_EQ(eventsOf(folder).back(), "download:complete");
  EXPECT_EQ(base::ReadFile(dir_.path() + "/photos/trip/b.jpg").value_or(""), "bb");
  EXPECT_FALSE(fs::exists(dir_.path() + "/photos/c.jpg"));

  // A ZIP of a folder and a file: one session of two sources.
  const std::string zip = run([&] {
    return coordinator_->StartZipDownloadWithProject(
        app_, project_.ID, {"photos/", "docs/report.pdf"}, dir_.path() + "/all.zip");
  });
  EXPECT_EQ(eventsOf(zip).front(), "download:started");
  EXPECT_EQ(eventsOf(zip).back(), "download:complete");
  EXPECT_TRUE(fs::file_size(dir_.path() + "/all.zip") > report.size() / 2);
}

TEST_F(DownloadRoadTest, ACancelledSessionEndsOnceAndCannotBeCancelledAgain) {
  put("big.bin", support::PatternBytes(48 * 1024 * 1024, 9));
  ASSERT_TRUE(coordinator_->StartDownloadWithProject(app_, project_.ID, "big.bin",
                                                     dir_.path() + "/big.bin"));
  const std::string id = sessions().back();
  ASSERT_TRUE(coordinator_->CancelDownloadSession(id));
  const base::Status again = coordinator_->CancelDownloadSession(id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "download session " + id + " not found");
  ASSERT_TRUE(support::WaitUntil([&] { return ended(id); }, 60s));
  const auto names = eventsOf(id);
  EXPECT_EQ(std::ranges::count(names, "download:cancelled"), 1) << testing::PrintToString(names);
  EXPECT_EQ(names.back(), "download:cancelled");
  // Nothing is left of it: neither the file nor its hidden download.
  EXPECT_TRUE(fs::is_empty(dir_.path()));

  const base::Status unknown = coordinator_->CancelDownloadSession("no-such-session");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "download session no-such-session not found");
}

TEST_F(DownloadRoadTest, AMultipleDownloadStopsAtTheFirstFailedItem) {
  // The items name their project by its ID in their storage path.
  const std::string prefix = "s3://" + bucket_ + "/projects/" + project_.ID + "/m/";
  for (const char* name : {"a.txt", "c.txt"}) {
    ExpectOk(store_->PutObject(app_, bucket_, "projects/" + project_.ID + "/m/" + name,
                               storage::BodyOf(name)));
  }
  const auto item = [&](const std::string& name, const std::string& type) {
    api::KeyedTable entry{{"source", prefix + name}, {"dest", dir_.path() + "/" + name}};
    if (!type.empty())
      entry["type"] = type;
    return entry;
  };

  // It announces no start: its session shows with its end.
  const auto finish = [&](const std::vector<api::KeyedTable>& items) -> std::string {
    const std::size_t before = sessions().size();
    EXPECT_TRUE(coordinator_->StartMultipleDownload(app_, items, dir_.path()));
    if (!support::WaitUntil([&] { return sessions().size() > before; }, 120s))
      return "";
    return sessions().back();
  };

  // An item without a type is passed over; the second item fails, and the third is never tried.
  const std::string failed = finish({item("untyped.txt", ""), item("a.txt", "file"),
                                     item("missing.txt", "file"), item("c.txt", "file")});
  EXPECT_THAT(eventsOf(failed), ElementsAre("download:error"));
  EXPECT_EQ(lastOf(failed)["source"], prefix + "missing.txt");
  EXPECT_EQ(base::ReadFile(dir_.path() + "/a.txt").value_or(""), "a.txt");
  EXPECT_FALSE(fs::exists(dir_.path() + "/c.txt"));
  EXPECT_FALSE(fs::exists(dir_.path() + "/untyped.txt"));
  EXPECT_FALSE(fs::exists(dir_.path() + "/missing.txt"));

  const std::string done = finish({item("untyped.txt", ""), item("c.txt", "file")});
  EXPECT_THAT(eventsOf(done), ElementsAre("download:complete"));
  EXPECT_EQ(base::ReadFile(dir_.path() + "/c.txt").value_or(""), "c.txt");
  EXPECT_FALSE(fs::exists(dir_.path() + "/untyped.txt"));
}

}  // namespace
