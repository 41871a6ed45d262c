/*
 * Answers the page's storage listing and sync requests, and holds the gate that the upload and
 * download operations share. Listings and syncs pass through signedInCoordinator and run on the
 * coordinator with the application's token. Credentials and folder browsing need only the sign-in
 * and go straight to the service client, so they do not depend on startup having built a
 * coordinator. Errors come back as values, mostly unchanged.
 */
#include "app/app.h"
#include "app/manual_sync.h"

namespace app {
namespace {

// Takes the listing by value so that its file list and token can be moved into the page's type
// without a copy.
S3FileListResponse response(cloud::S3FileListResult listed) {
  return {.Files = std::move(listed.Files),
          .NextToken = std::move(listed.NextToken),
          .IsTruncated = listed.IsTruncated};
}

}  // namespace

// The sign-in is tested first, so a signed-out caller hears "not logged in" even before startup.
// The shared pointer returned keeps the coordinator alive for the caller's whole operation, even
// if shutdown drops the application's own reference meanwhile.
base::Result<std::shared_ptr<cloud::CloudManager>> App::signedInCoordinator() const {
  if (!IsLoggedIn())
    return base::Fail("not logged in");
  std::shared_ptr<cloud::CloudManager> coordinator = this->coordinator();
  if (!coordinator)
    return base::Fail("the application has not started yet");
  return coordinator;
}

base::Result<S3FileListResponse> App::ListS3Files(const std::string& projectID,
                                                  const std::string& folderPath,
                                                  const std::string& startAfter) {
  auto coordinator = signedInCoordinator();
  if (!coordinator)
    return std::unexpected(coordinator.error());
  auto listed = (*coordinator)->ListS3Files(appContext_, projectID, folderPath, startAfter);
  if (!listed)
    return std::unexpected(listed.error());
  return response(std::move(*listed));
}

base::Result<S3FileListResponse> App::ListS3FilesWithCredentials(
    const std::string& projectID, const std::string& folderPath, const std::string& startAfter,
    const std::optional<api::S3Credentials>& credentials) {
  auto coordinator = signedInCoordinator();
  if (!coordinator)
    return std::unexpected(coordinator.error());
  // The optional becomes a pointer into the caller's own object, valid for the length of this
  // call; null means that the caller brought no credentials.
  auto listed = (*coordinator)
                    ->ListS3FilesWithCredentials(appContext_, projectID, folderPath, startAfter,
                                                 credentials ? &*credentials : nullptr);
  if (!listed)
    return std::unexpected(listed.error());
  return response(std::move(*listed));
}

base::Result<api::S3Credentials> App::GetS3Credentials(const std::string& projectID,
                                                       std::int64_t durationSeconds) const {
  if (!IsLoggedIn())
    return base::Fail("not logged in");
  // No context is passed: the constructor has bound the client to appContext_, so the request
  // still ends with the application.
  return apiClient_->GetS3Credentials(projectID, durationSeconds);
}

base::Result<std::vector<api::ProjectFolder>> App::GetProjectS3Browse(
    const std::string& projectID, const std::string& path) const {
  if (!IsLoggedIn())
    return base::Fail("not logged in");
  return apiClient_->GetProjectS3Browse(projectID, path);
}

base::Result<api::ProjectFolder> App::GetProjectRootFolder(const std::string& /*projectID*/) const {
  if (!IsLoggedIn())
    return base::Fail("not logged in");
  // The page's name for the top of a project; the ID is not copied into the record.
  api::ProjectFolder root;
  root.ID = "root";
  root.Name = "Root";
  return root;
}

base::Status App::SyncProjectWithS3Advanced(const std::string& projectID) {
  auto coordinator = signedInCoordinator();
  if (!coordinator)
    return std::unexpected(coordinator.error());
  return (*coordinator)->SyncProjectWithS3(appContext_, projectID);
}

base::Status App::StartSyncScheduler() {
  auto coordinator = signedInCoordinator();
  if (!coordinator)
    return std::unexpected(coordinator.error());
  (*coordinator)->StartSyncScheduler(appContext_);
  return {};
}

base::Status App::ManualSyncAllProjects() {
  auto coordinator = signedInCoordinator();
  if (!coordinator)
    return std::unexpected(coordinator.error());
  // The task holds its own reference to the coordinator for as long as it runs. The project list
  // is fetched inside the task, so a failure there does not reach the caller, whose status covers
  // only the sign-in and coordinator tests.
  tasks_.Go([this, coordinator = *coordinator](const base::Context& ctx) {
    SyncAllProjects(ctx, apiClient_->GetProjects(), [&](const std::string& projectID) {
      return coordinator->SyncProjectWithS3(ctx, projectID);
    });
  });
  return {};
}

}  // namespace app
