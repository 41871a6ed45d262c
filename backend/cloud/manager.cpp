#include "cloud/manager.h"

#include "base/log.h"
#include "base/text.h"
#include "cloud/progress_format.h"
#include "cloud/s3_lister.h"

namespace cloud {
namespace {

// Files per listing page.
constexpr int kListPageSize = 50;
// Lifetime asked for the credentials of a listing and of a sync.
constexpr std::int64_t kListCredentialSeconds = 43200;

constexpr std::string_view kWasabiGenericEndpoint = "https://s3.wasabisys.com";

}  // namespace

std::string ListerEndpoint(const api::Project& project) {
  const std::string& endpoint = project.S3Endpoint;
  if (project.S3Region.empty())
    return endpoint;
  const std::string lower = base::ToLowerASCII(endpoint);
  if (lower.find("wasabi") == std::string::npos ||
      lower.find(project.S3Region) != std::string::npos || endpoint != kWasabiGenericEndpoint) {
    return endpoint;
  }
  return "https://s3." + project.S3Region + ".wasabisys.com";
}

CloudManager::CloudManager(EventSink& events, const base::Context& appContext,
                           std::shared_ptr<const APIClient> apiClient, CloudManagerOptions options)
    : apiClient_(std::move(apiClient)),
      credentialMgr_(apiClient_),
      progressTracker_(std::make_unique<ProgressTracker>(events)),
      folderManager_(apiClient_, pathManager_),
      projectCache_(apiClient_),
      syncManager_(apiClient_, credentialMgr_, *progressTracker_, options.syncSchedule) {
  credentialMgr_.StartCredentialRefreshScheduler(appContext);
}

int CloudManager::GetActiveTransferCount() const {
  return progressTracker_->GetActiveTransferCount();
}

base::Result<S3FileListResult> CloudManager::ListS3Files(const base::Context& ctx,
                                                         std::string_view projectID,
                                                         std::string_view folderPath,
                                                         std::string_view continuationKey) {
  auto credentials = credentialMgr_.GetS3Credentials(ctx, projectID, kListCredentialSeconds);
  if (!credentials)
    return base::Fail(base::Wrap("failed to get S3 credentials", credentials.error()));
  return listS3FilesInternal(ctx, projectID, folderPath, continuationKey, credentials->get());
}

base::Result<S3FileListResult> CloudManager::ListS3FilesWithCredentials(
    const base::Context& ctx, std::string_view projectID, std::string_view folderPath,
    std::string_view continuationKey, const api::S3Credentials* credentials) {
  return listS3FilesInternal(ctx, projectID, folderPath, continuationKey, credentials);
}

const Lister& CloudManager::listerFor(const api::Project& project) {
  std::call_once(listerOnce_, [&] {
    s3::Lister lister;
    lister.Endpoint = ListerEndpoint(project);
    lister_ = std::make_unique<S3Lister>(std::move(lister));
  });
  return *lister_;
}

base::Result<S3FileListResult> CloudManager::listS3FilesInternal(
    const base::Context& ctx, std::string_view projectID, std::string_view folderPath,
    std::string_view continuationKey, const api::S3Credentials* credentials) {
  if (!apiClient_)
    return base::Fail("API client not initialized");
  if (credentials == nullptr)
    return base::Fail("credentials are required");
  auto project = projectCache_.GetProject(projectID);
  if (!project)
    return std::unexpected(project.error());

  std::string prefix = pathManager_.BuildS3Prefix((*project)->ProjectName, folderPath);
  if (!prefix.ends_with('/'))
    prefix += '/';
  const Lister& lister = listerFor(**project);

  base::Log("Listing S3 files with prefix: {} in bucket: {}", prefix, credentials->Bucket);
  base::Log("Credentials expire at: {}", credentials->Expiration.FormatDateTime());
  auto listed = lister.List(ctx, credentials->Bucket,
                            {.Prefix = prefix,
                             .MaxKeys = kListPageSize,
                             .StartAfter = std::string(continuationKey),
                             .Recursive = false},
                            credentials);
  if (!listed)
    return base::Fail(base::Wrap("failed to list S3 objects", listed.error()));

  S3FileListResult result{
      .Files = {}, .NextToken = listed->NextToken, .IsTruncated = listed->IsTruncated};
  for (const ObjectInfo& object : listed->Objects) {
    if (object.IsDirectory)
      continue;
    result.Files.push_back({.Key = object.Key,
                            .Name = object.Name,
                            .Size = object.Size,
                            .LastModified = object.LastModified,
                            .FormattedSize = formatBytes(object.Size)});
  }
  base::Log("Found {} files (truncated: {}, next token: {})", result.Files.size(),
            result.IsTruncated, result.NextToken);
  return result;
}

base::Status CloudManager::SyncProjectWithS3(const base::Context& ctx, std::string_view projectID) {
  return syncManager_.SyncProjectWithS3(ctx, projectID);
}

bool CloudManager::StartSyncScheduler(const base::Context& ctx) {
  return syncManager_.StartSyncScheduler(ctx);
}

}  // namespace cloud
