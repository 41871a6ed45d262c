/*
 * Passes upload requests to the transfer coordinator once signedInCoordinator has found a
 * signed-in user and a started application; otherwise its error is returned as it is. Each call
 * carries appContext_ and not a context of the page's, so shutdown's cancel reaches the uploads.
 */
#include "app/app.h"

namespace app {

base::Status App::StartUpload(const std::string& sourcePath, const std::string& projectID,
                              const std::string& subfolderPath) {
  auto coordinator = signedInCoordinator();
  if (!coordinator)
    return std::unexpected(coordinator.error());
  return (*coordinator)->StartUpload(appContext_, sourcePath, projectID, subfolderPath);
}

base::Result<std::vector<api::UploadSession>> App::GetProjectUploadSessions(
    const std::string& projectID) {
  auto coordinator = signedInCoordinator();
  if (!coordinator)
    return std::unexpected(coordinator.error());
  return (*coordinator)->GetProjectUploadSessions(appContext_, projectID);
}

base::Status App::CancelUploadSession(const std::string& projectID, const std::string& sessionID) {
  auto coordinator = signedInCoordinator();
  if (!coordinator)
    return std::unexpected(coordinator.error());
  return (*coordinator)->CancelUploadSession(appContext_, projectID, sessionID);
}

}  // namespace app
