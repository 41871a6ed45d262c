#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/credentials.h"
#include "api/folders.h"
#include "api/upload_sessions.h"
#include "app/s3_file_list_response.h"
#include "app/shell_events.h"
#include "app/user_profile.h"
#include "auth/poll_token.h"
#include "base/error.h"
#include "base/task_group.h"
#include "cloud/manager.h"
#include "diskspace/service.h"
#include "file/select.h"
#include "shell/shell.h"
#include "updater/updater.h"

namespace app {

// What the page is told when a close is refused.
struct TransferStatus {
  static constexpr std::string_view kName = "TransferStatus";
  int ActiveUploads = 0;
  int ActiveDownloads = 0;  // always 0: downloads do not hold the window open
  nlohmann::json ToJson() const;
};

// How a sign-in's poll task is timed. The defaults are the program's; tests shorten them.
struct SignInTiming {
  std::chrono::milliseconds interval = auth::kPollInterval;  // pause while approval is pending
  std::chrono::milliseconds deadline = std::chrono::seconds(300);  // the poll's own time limit
  std::chrono::milliseconds slow_down_step = auth::kSlowDownStep;  // added by each "slow_down"
  std::chrono::milliseconds max_backoff = auth::kMaxPollBackoff;   // after failed token requests
};

// How the application updates itself. DefaultUpdateOptions() gives the program's: the build's
// release settings with the environment applied (build_settings.h) and the first check 10 s after
// start; tests point them at a local release host and shorten the delay.
struct UpdateOptions {
  std::string owner;
  std::string repo;
  updater::Options updater;
  std::chrono::milliseconds checkDelay = std::chrono::seconds(10);
};
UpdateOptions DefaultUpdateOptions();

// The application object: the first object bound to the page, and the holder of the process's
// long-lived state. The shell calls its hooks; the page calls its operations from the shell's
// threads, several at a time. Every operation is safe to call from any thread; no lock is held
// across a service request or a shell call.
class App : public shell::Hooks {
 public:
  App(std::shared_ptr<api::Client> api_client,
      std::shared_ptr<const diskspace::DiskSpaceService> disk_space_service, std::string version,
      cloud::CloudManagerOptions coordinator_options = {}, SignInTiming sign_in_timing = {},
      UpdateOptions update_options = DefaultUpdateOptions());
  // Leaves the service client unbound: it no longer runs under the application's token nor tells
  // the application of a refused token.
  ~App() override;

  // Hooks. startup builds the shared task manager and the coordinator, whose events go to `shell`,
  // and, for a version other than "" and "dev", the updater, whose check it schedules once.
  // shutdown ends the application's token, waits for every background task and every task of the
  // shared task manager, and only then lets the coordinator go, so no transfer outlives the parts
  // it reports to; the shell goes after the hook.
  void startup(shell::Shell* shell) override;
  void shutdown(shell::Shell* shell) override;
  bool OnBeforeClose(shell::Shell* shell) override;

  // Lifecycle operations.
  TransferStatus GetActiveTransferStatus() const;
  bool HasActiveTransfers() const;
  void ForceClose();
  void MinimizeToTray();
  void SetVersion(std::string version);
  std::string GetVersion() const;

  // Sign-in (app_auth.cpp). The token lives only in memory; mu_ guards it, the user code and the
  // service client's token, and is never held across a request. When the service refuses the
  // token (401), the application signs out as Logout does and tells the page once with
  // kSessionExpiredEvent; transfers already running keep their storage credentials.
  // Starts a device flow: opens the provider's page, starts the poll task, returns the user code.
  base::Result<std::string> DeviceLogin();
  void Logout();
  bool IsLoggedIn() const;
  base::Result<UserProfile> GetUserProfile() const;

  // Sent with true when the service refused the signed-in user's token, which has been cleared.
  static constexpr std::string_view kSessionExpiredEvent = "auth:expired";

  std::string Greet(const std::string& name) const;
  // Opens an http, https or mailto URL in the user's browser; other URLs are refused (logged).
  void OpenInBrowser(const std::string& url);

  // Local disk and file operations; none needs a signed-in user.
  base::Result<std::string> OpenDirectory();
  base::Result<std::string> OpenDownloadDirectory();
  base::Result<std::string> GetDownloadsDirectory() const;
  base::Result<diskspace::DiskSpace> CheckDiskSpace(const std::string& path) const;
  base::Result<bool> CanDownloadFile(std::uint64_t size) const;
  base::Result<bool> IsDownloadWithinSafetyMargin(std::uint64_t size) const;
  double GetDiskSpaceSafetyMargin() const;
  std::pair<file::FileCountResult, std::optional<base::Error>> CountFilesInDirectory(
      const std::string& path) const;

  // Storage listing and sync (app_storage.cpp); each needs a signed-in user ("not logged in").
  // A page of a project folder's files, with credentials from the cache or the caller's.
  base::Result<S3FileListResponse> ListS3Files(const std::string& projectID,
                                               const std::string& folderPath,
                                               const std::string& startAfter);
  base::Result<S3FileListResponse> ListS3FilesWithCredentials(
      const std::string& projectID, const std::string& folderPath, const std::string& startAfter,
      const std::optional<api::S3Credentials>& credentials);
  // The project's storage credentials, fresh from the service (not the coordinator's cache).
  base::Result<api::S3Credentials> GetS3Credentials(const std::string& projectID,
                                                    std::int64_t durationSeconds) const;
  // The storage folders directly inside `path` ("" for the project's top).
  base::Result<std::vector<api::ProjectFolder>> GetProjectS3Browse(const std::string& projectID,
                                                                   const std::string& path) const;
  // The project's top as a folder record ("root", "Root"); no request is made.
  base::Result<api::ProjectFolder> GetProjectRootFolder(const std::string& projectID) const;
  base::Status SyncProjectWithS3Advanced(const std::string& projectID);
  base::Status StartSyncScheduler();
  // Starts a background sync of every project, one after the other, and returns at once.
  base::Status ManualSyncAllProjects();

  // Uploads (app_upload.cpp); each needs a signed-in user ("not logged in"). The transfer runs
  // under the application's token, so it ends with the application.
  // Starts uploading a local file or folder into the project's `subfolderPath` ("" or "Root" for
  // the top) and returns once it runs in the background.
  base::Status StartUpload(const std::string& sourcePath, const std::string& projectID,
                           const std::string& subfolderPath);
  base::Result<std::vector<api::UploadSession>> GetProjectUploadSessions(
      const std::string& projectID);
  base::Status CancelUploadSession(const std::string& projectID, const std::string& sessionID);

  // Downloads (app_download.cpp); each needs a signed-in user ("not logged in") and runs under the
  // application's token. Each starts a download session and returns once it runs; its end is an
  // event.
  base::Status StartDownload(const std::string& projectID, const std::string& path,
                             const std::string& destination);
  base::Status StartFolderDownload(const std::string& projectID, const std::string& folderPath,
                                   const std::string& destination, std::int64_t totalSize);
  // The paths packed into "download_<seconds since 1970>.zip" in the downloads folder.
  base::Status CreateDownloadZip(const std::string& projectID,
                                 const std::vector<std::string>& paths);
  // The project ID is not needed: session IDs are unique.
  base::Status CancelDownloadSession(const std::string& projectID, const std::string& sessionID);

  // Self-update (app_update.cpp); neither needs a signed-in user. Without an updater a check finds
  // nothing and an update is refused ("updater not initialized"). ApplyUpdate tells the page with
  // "update:downloading", then "update:complete" or "update:error".
  base::Result<updater::UpdateInfo> CheckForUpdates();
  base::Status ApplyUpdate();

  // The least time between two questions to the release host.
  static constexpr std::chrono::hours kUpdateCheckInterval{24};

  // The transfer coordinator; null before startup and after shutdown.
  std::shared_ptr<cloud::CloudManager> coordinator() const;
  // The application's token: transfers run under it, and it ends when the application does.
  const base::Context& context() const { return appContext_; }

  // The environment variable that sets the number of places of the shared task manager.
  static constexpr const char* kWorkersEnv = "TARNWICK_WORKERS";
  static constexpr int kDefaultWorkers = 100;
  // The worker count `value` asks for: a positive decimal integer, else the default.
  static int ParseWorkerCount(const std::optional<std::string>& value);

 private:
  shell::Shell* shell() const { return shell_.load(); }
  // The coordinator for an operation that needs a signed-in user: "not logged in" otherwise.
  base::Result<std::shared_ptr<cloud::CloudManager>> signedInCoordinator() const;
  // One sign-in's poll task: polls until approval, failure or the deadline, then tells the page.
  void pollForToken(const base::Context& stop, const std::string& device_code);
  // The service refused `refused_token` (401): signs out when it is still the signed-in token.
  void onTokenRefused(const std::string& refused_token);
  // Startup's step: builds the updater and schedules the one background check.
  void startUpdater();
  // The background check: announces a newer release with "update:available".
  void checkForUpdatesBackground();
  std::shared_ptr<updater::Updater> updater() const;
  void emit(std::string_view name, const nlohmann::json& payload) const;

  std::atomic<shell::Shell*> shell_{nullptr};
  std::unique_ptr<ShellEvents> shellEvents_;  // set once by startup; outlives the coordinator
  const std::shared_ptr<api::Client> apiClient_;
  const cloud::CloudManagerOptions coordinatorOptions_;
  std::shared_ptr<cloud::CloudManager> cloudManager_;  // set once by startup
  mutable std::mutex state_mu_;  // guards cloudManager_, version_ and updater_
  const std::shared_ptr<const diskspace::DiskSpaceService> diskSpaceService_;
  std::string version_;
  const UpdateOptions updateOptions_;
  std::shared_ptr<updater::Updater> updater_;  // set once by startup, when the version allows
  mutable std::mutex mu_;                      // the sign-in state below and the client's token
  std::string accessToken_;                    // empty: signed out
  std::string userCode_;
  // The application's token: cancelled when the application ends, and transfers end with it.
  const base::Context appContext_;
  const SignInTiming signInTiming_;
  // The application's own background tasks (sign-in polls, the update check), stopped by shutdown.
  // Declared last so that it is destroyed first: no task outlives the members it uses.
  base::TaskGroup tasks_;
};

}  // namespace app
