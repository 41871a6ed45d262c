/*
 * Hands the page's download requests to the transfer coordinator. Each operation first gets the
 * coordinator through signedInCoordinator, which fails when nobody is signed in or startup has not
 * run, and returns that error unchanged. The starts pass appContext_, so cancelling it in shutdown
 * reaches the transfers.
 */
#include <fmt/format.h>

#include <chrono>
#include <filesystem>

#include "app/app.h"

namespace app {

base::Status App::StartDownload(const std::string& projectID, const std::string& path,
                                const std::string& destination) {
  auto coordinator = signedInCoordinator();
  if (!coordinator)
    return std::unexpected(coordinator.error());
  return (*coordinator)->StartDownloadWithProject(appContext_, projectID, path, destination);
}

base::Status App::StartFolderDownload(const std::string& projectID, const std::string& folderPath,
                                      const std::string& destination, std::int64_t totalSize) {
  auto coordinator = signedInCoordinator();
  if (!coordinator)
    return std::unexpected(coordinator.error());
  return (*coordinator)
      ->StartFolderDownloadWithProject(appContext_, projectID, folderPath, destination, totalSize);
}

base::Status App::CreateDownloadZip(const std::string& projectID,
                                    const std::vector<std::string>& paths) {
  auto coordinator = signedInCoordinator();
  if (!coordinator)
    return std::unexpected(coordinator.error());
  // Creates the folder when it is missing, so a failure here ends the request before any session
  // starts.
  auto downloads = GetDownloadsDirectory();
  if (!downloads)
    return base::Fail(base::Wrap("failed to get Downloads directory", downloads.error()));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // The name comes from whole seconds of the system clock: at 1700000000 the archive is
  // download_1700000000.zip.
  const std::string zipPath =
      (std::filesystem::path(*downloads) / fmt::format("download_{}.zip", seconds)).string();
  return (*coordinator)->StartZipDownloadWithProject(appContext_, projectID, paths, zipPath);
}

base::Status App::CancelDownloadSession(const std::string& /*projectID*/,
                                        const std::string& sessionID) {
  auto coordinator = signedInCoordinator();
  if (!coordinator)
    return std::unexpected(coordinator.error());
  // Cancelling goes by the session ID alone and takes no context; a failure gets a prefix that
  // tells the page which operation failed.
  if (auto cancelled = (*coordinator)->CancelDownloadSession(sessionID); !cancelled)
    return base::Fail(base::Wrap("failed to cancel download", cancelled.error()));
  return {};
}

}  // namespace app
