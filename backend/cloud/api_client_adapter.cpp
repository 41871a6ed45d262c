/*
 * Forwards the coordinator's service calls to a shared api::Client. Each method passes its
 * arguments on in the same order and returns the client's result directly, with no caching, retry,
 * locking or added error text. The client pointer is set once in the constructor and then only
 * read, so the adapter brings no mutable state of its own to concurrent calls.
 */
#include "cloud/api_client_adapter.h"

namespace cloud {

// The client must not be null: the methods below dereference it without a check.
// CredentialManager's null test covers only its pointer to the interface, not the client held in
// here.
APIClientAdapter::APIClientAdapter(std::shared_ptr<const api::Client> client)
    : client_(std::move(client)) {}

base::Result<api::BatchCheckExistenceResponse> APIClientAdapter::BatchCheckFolderExistence(
    std::string_view projectID, const std::vector<std::string>& paths) const {
  // The views and vectors are handed on by reference to the caller's data, so that data must stay
  // alive until the call returns.
  return client_->BatchCheckFolderExistence(projectID, paths);
}

base::Result<api::BatchCreateFoldersResponse> APIClientAdapter::BatchCreateProjectFolders(
    std::string_view projectID, const std::vector<std::string>& paths) const {
  return client_->BatchCreateProjectFolders(projectID, paths);
}

base::Status APIClientAdapter::BatchUpdateFolderStats(
    std::string_view projectID, const std::vector<api::KeyedTable>& updates) const {
  return client_->BatchUpdateFolderStats(projectID, updates);
}

base::Result<api::UploadSession> APIClientAdapter::CancelProjectUploadSession(
    std::string_view projectID, std::string_view sessionID) const {
  // Cancel, complete and fail are three separate client operations on a session; nothing here
  // checks which of them has already been called.
  return client_->CancelProjectUploadSession(projectID, sessionID);
}

base::Result<api::UploadSession> APIClientAdapter::CompleteProjectUploadSession(
    std::string_view projectID, std::string_view sessionID) const {
  return client_->CompleteProjectUploadSession(projectID, sessionID);
}

base::Result<api::ProjectFolder> APIClientAdapter::CreateProjectFolder(
    std::string_view projectID, std::string_view name,
    const std::optional<std::string>& parentFolderID) const {
  // A parent of nullopt is passed through as it is and not turned into an empty string.
  return client_->CreateProjectFolder(projectID, name, parentFolderID);
}

base::Result<api::UploadSession> APIClientAdapter::CreateProjectUploadSession(
    std::string_view projectID, std::string_view targetPath, std::int64_t bytesTotal,
    std::int64_t objectsTotal, const api::KeyedTable& meta) const {
  // bytesTotal and objectsTotal have the same type, so swapping them would still compile; keep
  // this order in step with the interface.
  return client_->CreateProjectUploadSession(projectID, targetPath, bytesTotal, objectsTotal, meta);
}

base::Result<api::UploadSession> APIClientAdapter::FailProjectUploadSession(
    std::string_view projectID, std::string_view sessionID, const api::KeyedTable& meta) const {
  return client_->FailProjectUploadSession(projectID, sessionID, meta);
}

base::Result<api::ProjectFolder> APIClientAdapter::GetProjectFolder(
    std::string_view projectID, std::string_view folderID) const {
  return client_->GetProjectFolder(projectID, folderID);
}

base::Result<api::ProjectFolder> APIClientAdapter::GetProjectFolderByPath(
    std::string_view projectID, std::string_view path) const {
  return client_->GetProjectFolderByPath(projectID, path);
}

base::Result<std::vector<api::ProjectFolder>> APIClientAdapter::GetProjectFolders(
    std::string_view projectID) const {
  return client_->GetProjectFolders(projectID);
}

base::Result<std::vector<api::UploadSession>> APIClientAdapter::GetProjectUploadSessions(
    std::string_view projectID) const {
  return client_->GetProjectUploadSessions(projectID);
}

base::Result<std::vector<api::Project>> APIClientAdapter::GetProjects() const {
  return client_->GetProjects();
}

base::Result<api::S3Credentials> APIClientAdapter::GetS3Credentials(
    std::string_view projectID, std::int64_t durationSeconds) const {
  // The duration goes through without a range check or a default. CredentialManager adds its own
  // context to an error from here, so none is added at this level.
  return client_->GetS3Credentials(projectID, durationSeconds);
}

base::Status APIClientAdapter::RecalculateProjectFolderStats(std::string_view projectID) const {
  return client_->RecalculateProjectFolderStats(projectID);
}

base::Status APIClientAdapter::RefreshProjectFolderStats(std::string_view projectID) const {
  return client_->RefreshProjectFolderStats(projectID);
}

base::Result<api::SyncResult> APIClientAdapter::SyncProjectWithS3(
    std::string_view projectID) const {
  return client_->SyncProjectWithS3(projectID);
}

base::Result<api::ProjectFolder> APIClientAdapter::UpdateProjectFolderStatistics(
    std::string_view projectID, std::string_view folderID, std::int64_t sizeBytes,
    std::int64_t objectCount) const {
  // Size comes before object count; both are std::int64_t, so the compiler would not catch an
  // exchange.
  return client_->UpdateProjectFolderStatistics(projectID, folderID, sizeBytes, objectCount);
}

}  // namespace cloud
