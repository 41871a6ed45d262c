/*
 * Drives an App directly, with a recording shell in place of the window and a stub in place of the
 * disk service, and checks its life cycle and its small local operations. A test usually builds a
 * Fixture, calls startup() with the shell, acts, and reads back what the shell, the stub or the
 * captured log recorded. Startup creates the shared task manager and the coordinator; shutdown
 * waits for the manager's tasks and then drops the coordinator. Several tests call operations
 * before startup as well, since these must cope without a shell or a coordinator.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "base/log.h"
#include "base/task_manager.h"
#include "diskspace/checker.h"
#include "shell/recording_shell.h"
#include "support/scoped_env.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// Wants the whole line to be equal, so these tests pin the exact wording of the log.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Remembers which path each question was asked about.
class RecordingDiskService : public diskspace::DiskSpaceService {
 public:
  base::Result<diskspace::DiskSpace> CheckAvailableSpace(const std::string& path) const override {
    last_path = path;
    return diskspace::DiskSpace{100, 50, 50, path};
  }
  double GetRecommendedSafetyMargin() const override { return 12.5; }
  // This answers true and IsWithinSafetyMargin false, so a caller that mixed the two questions up
  // would be noticed.
  base::Result<bool> HasSufficientSpace(const std::string& path, std::uint64_t) const override {
    last_path = path;
    return true;
  }
  base::Result<bool> IsWithinSafetyMargin(const std::string& path, std::uint64_t) const override {
    last_path = path;
    return false;
  }
  // Mutable because the interface's methods are const, yet the stub has to note the path in them.
  mutable std::string last_path;
};

// The disk service and the client are declared before the App because its initializer uses them.
// The App is built but not started, which lets a test look at the state before startup().
struct Fixture {
  Fixture()
      : disk(std::make_shared<RecordingDiskService>()),
        client(std::make_shared<api::Client>("http://127.0.0.1:9/base",
                                             std::make_shared<net::HttpClient>())),
        app(client, disk, "v0.0.3", {}, {}, noReleaseHost()) {}
  // The versioned program checks for a release 10 s after start: here on a port nobody answers.
  static UpdateOptions noReleaseHost() {
    // Starts from the default options so that only the release address differs from the program's
    // own.
    UpdateOptions options = DefaultUpdateOptions();
    options.updater.apiBaseURL = "http://127.0.0.1:9";
    return options;
  }
  std::shared_ptr<RecordingDiskService> disk;
  std::shared_ptr<api::Client> client;
  App app;
  shell::RecordingShell shell;
};

// Only a whole positive number is taken, with an optional plus sign: "+3" gives 3. Zero, negative
// numbers, leading spaces and trailing letters all fall back to 100 rather than being read in
// part.
TEST(AppTest, WorkerCountFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    int want;
  } cases[] = {{std::nullopt, 100}, {"0", 100},  {"-5", 100}, {"abc", 100}, {"", 100},
               {" 5", 100},         {"5x", 100}, {"1", 1},    {"7", 7},     {"+3", 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(App::ParseWorkerCount(c.value), c.want) << c.value.value_or("<unset>");
  }
}

TEST(AppTest, StartupSizesTheSharedManagerAndShutdownWaitsForItsTasks) {
  support::ScopedEnv env;
  // The environment is read at startup, so it must be set before that call. One worker is asked
  // for and two places are expected.
  env.Set(App::kWorkersEnv, "1");
  base::LogCapture log;
  Fixture f;
  f.app.startup(&f.shell);

  base::TaskManager* manager = base::TaskManager::Shared();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->places(), 2);  // never fewer than two

  std::atomic<bool> finished{false};
  auto waiter = std::make_shared<base::RunWaiter>();
  ASSERT_TRUE(manager->Submit(
      base::Context(),
      [&]() -> base::Status {
        // Long enough that a shutdown which did not wait would return with the flag still false.
        std::this_thread::sleep_for(50ms);
        finished = true;
        return {};
      },
      waiter));
  f.app.shutdown(&f.shell);
  EXPECT_TRUE(finished.load());
  // After shutdown the manager still answers but takes no new work.
  EXPECT_FALSE(manager->Submit(
      base::Context(), [] { return base::Status(); }, waiter));

  auto lines = log.Lines();
  EXPECT_TRUE(hasLine(lines, "Initialized parallel manager with 2 workers"));
  EXPECT_TRUE(hasLine(lines, "App starting up with API base URL: http://127.0.0.1:9/base"));
  EXPECT_EQ(lines.back(), "App shutting down, closed parallel manager.");
}

// A transfer reports to the tracker until the application's token ends, then reports its end a
// moment later, as an upload that aborts its multipart upload does. Shutdown must wait for it
// before the tracker goes: otherwise the last report lands in freed memory (ASan tells).
TEST(AppTest, ShutdownWaitsForTransfersBeforeTheCoordinatorGoes) {
  Fixture f;
  f.app.startup(&f.shell);
  cloud::ProgressTrackerInterface& tracker = f.app.coordinator()->progressTracker();
  const base::Context& appContext = f.app.context();
  // Makes sure the transfer has begun before shutdown is called; otherwise the task might never
  // get as far as using the tracker.
  std::promise<void> reporting;
  ASSERT_TRUE(base::TaskManager::Shared()->Submit(
      appContext,
      [&]() -> base::Status {
        tracker.StartTransfer("session-1", "project-1", 100);
        reporting.set_value();
        // The amount runs from 1 to 100 and then starts again at 1 (100 % 100 + 1), so it never
        // exceeds the transfer's total however long the loop lasts.
        for (int sent = 1; !appContext.Done(); sent = sent % 100 + 1) {
          tracker.UpdateProgress("session-1", sent, "a.bin");
          std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(50ms);  // winding down
        // The loop ends only when the context is done, so there is an error to read here; it is
        // the "context canceled" found in the last event below.
        tracker.FailTransfer("session-1", *appContext.Err());
        return {};
      },
      std::make_shared<base::RunWaiter>()));
  reporting.get_future().wait();

  f.app.shutdown(&f.shell);
  EXPECT_EQ(f.app.coordinator(), nullptr);
  const auto events = f.shell.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "upload:error");
  EXPECT_EQ(events.back().payload["error"], "context canceled");
}

// Without a running upload the window may close, whether the App was started or not. OnBeforeClose
// returns false to allow the close, and the page is told nothing.
TEST(AppTest, CloseGoesAheadWithoutUploads) {
  for (bool started : {false, true}) {
    base::LogCapture log;
    Fixture f;
    if (started)
      f.app.startup(&f.shell);
    EXPECT_EQ(f.app.coordinator() != nullptr, started);
    EXPECT_FALSE(f.app.HasActiveTransfers());
    EXPECT_FALSE(f.app.OnBeforeClose(&f.shell));
    EXPECT_TRUE(f.shell.Events().empty());
    EXPECT_TRUE(hasLine(log.Lines(), "OnBeforeClose: No active transfers, allowing close"));
    if (started)
      f.app.shutdown(&f.shell);
  }
}

// True from OnBeforeClose holds the close back, and the page gets the counts it needs to ask the
// user.
TEST(AppTest, CloseIsRefusedAndAnnouncedWhileAnUploadRuns) {
  base::LogCapture log;
  Fixture f;
  f.app.startup(&f.shell);
  f.app.coordinator()->progressTracker().StartTransfer("session-1", "project-1", 100);
  const std::size_t before = f.shell.Events().size();  // the upload's own "upload:started"

  EXPECT_TRUE(f.app.HasActiveTransfers());
  EXPECT_TRUE(f.app.OnBeforeClose(&f.shell));
  auto events = f.shell.Events();
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back().name, "app:beforeClose");
  EXPECT_EQ(events.back().payload, nlohmann::json::parse(R"({"hasActiveTransfers": true,
      "transferStatus": {"activeUploads": 1, "activeDownloads": 0}})"));
  EXPECT_TRUE(hasLine(log.Lines(),
                      "OnBeforeClose: Active transfers detected - Uploads: 1, "
                      "Downloads: 0"));
}

TEST(AppTest, ForceCloseMinimizeAndVersion) {
  Fixture f;
  f.app.ForceClose();  // before start-up: nothing to act on, and no crash
  f.app.MinimizeToTray();
  f.app.startup(&f.shell);
  f.app.ForceClose();
  f.app.MinimizeToTray();
  // Each operation was called twice but counts once, because the first call came before there was
  // a shell to act on.
  EXPECT_EQ(f.shell.ForceQuitCount(), 1);
  EXPECT_EQ(f.shell.HideCount(), 1);
  EXPECT_EQ(f.shell.QuitCount(), 0);

  EXPECT_EQ(f.app.GetVersion(), "v0.0.3");
  f.app.SetVersion("v9.9.9");
  EXPECT_EQ(f.app.GetVersion(), "v9.9.9");
}

TEST(AppTest, DirectoryPickersUseTheUploadTitle) {
  Fixture f;
  EXPECT_FALSE(f.app.OpenDirectory().has_value());  // no window yet
  f.app.startup(&f.shell);
  f.shell.QueueDirectoryAnswer(std::string("/data/photos"));
  f.shell.QueueDirectoryAnswer(base::Fail("picker failed"));
  EXPECT_EQ(f.app.OpenDirectory().value(), "/data/photos");
  auto failed = f.app.OpenDownloadDirectory();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "picker failed");
  // Three calls but two titles: the one before startup never reached a picker. The download picker
  // shows the upload title as well.
  EXPECT_EQ(f.shell.PickerTitles(),
            (std::vector<std::string>{"Select folder to upload", "Select folder to upload"}));
}

TEST(AppTest, DiskQuestionsAskAboutTheDownloadsDirectory) {
  support::TempDir home;
  support::ScopedEnv env;
  env.Set("HOME", home.path());
  Fixture f;
  const std::string downloads = home.path() + "/Downloads";

  EXPECT_EQ(f.app.GetDownloadsDirectory().value(), downloads);
  EXPECT_TRUE(std::filesystem::is_directory(downloads));
  EXPECT_EQ(f.app.CheckDiskSpace("").value().Path, downloads);
  EXPECT_EQ(f.app.CheckDiskSpace("/elsewhere").value().Path, "/elsewhere");
  EXPECT_TRUE(f.app.CanDownloadFile(10).value());
  EXPECT_EQ(f.disk->last_path, downloads);
  // Cleared so that the path left by the previous question cannot pass for this one's.
  f.disk->last_path.clear();
  EXPECT_FALSE(f.app.IsDownloadWithinSafetyMargin(10).value());
  EXPECT_EQ(f.disk->last_path, downloads);
  EXPECT_EQ(f.app.GetDiskSpaceSafetyMargin(), 12.5);
}

TEST(AppTest, DownloadsDirectoryFailures) {
  Fixture f;
  support::ScopedEnv env;
  env.Unset("HOME");
  // Both questions have the same signature, so a single loop can check that they report the
  // missing directory in the same words.
  base::Result<bool> (App::*questions[])(std::uint64_t)
      const = {&App::CanDownloadFile, &App::IsDownloadWithinSafetyMargin};
  EXPECT_EQ(f.app.GetDownloadsDirectory().error().message(), "HOME environment variable not set");
  EXPECT_EQ(f.app.CheckDiskSpace("").error().message(),
            "failed to get default download path: HOME environment variable not set");
  for (auto question : questions) {
    EXPECT_EQ((f.app.*question)(1).error().message(),
              "failed to get download path: HOME environment variable not set");
  }

  support::TempDir dir;
  env.Set("HOME", dir.WriteFile("not-a-dir", "x"));  // HOME is a file: Downloads cannot exist
  auto err = f.app.GetDownloadsDirectory();
  ASSERT_FALSE(err.has_value());
  EXPECT_TRUE(err.error().message().starts_with("failed to create Downloads directory: mkdir "))
      << err.error().message();
}

TEST(AppTest, CountFilesPassesThrough) {
  support::TempDir dir;
  dir.WriteFile("a/one.bin", std::string(10, 'x'));
  dir.WriteFile("two.bin", std::string(5, 'y'));
  Fixture f;
  auto [result, err] = f.app.CountFilesInDirectory(dir.path());
  // The file in the subdirectory is counted too: two files, 10 + 5 = 15 bytes.
  EXPECT_FALSE(err.has_value());
  EXPECT_EQ(result.TotalFiles, 2);
  EXPECT_EQ(result.TotalSize, 15);
  auto [empty, empty_err] = f.app.CountFilesInDirectory("");
  // A failure is reported twice, in the result's own Error field and as the separate error.
  EXPECT_EQ(empty.Error, "Directory path cannot be empty");
  ASSERT_TRUE(empty_err.has_value());
}

}  // namespace
}  // namespace app
