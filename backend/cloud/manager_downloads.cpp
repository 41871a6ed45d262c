// The coordinator's download sessions: one file, one folder, several items as one ZIP archive, or
// a list of items, each on a background task of its own under a token the page can cancel.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <utility>

#include "base/log.h"
#include "base/uuid.h"
#include "cloud/manager.h"
#include "cloud/s3/download/progress_downloader.h"

namespace cloud {
namespace {

// Lifetime asked for the credentials of a download.
constexpr std::int64_t kDownloadCredentialSeconds = 43200;

}  // namespace

bool isContextCancellationError(const base::Error* err) {
  if (err == nullptr)
    return false;
  if (base::Is(*err, base::ErrorKind::kCanceled))
    return true;
  const std::string& text = err->message();
  return text.find("context canceled") != std::string::npos ||
         text.find("RequestCanceled") != std::string::npos ||
         text.find("request context canceled") != std::string::npos;
}

std::vector<std::string> buildZipSourceURLs(const PathManager& paths, const api::Project& project,
                                            const std::vector<std::string>& projectPaths) {
  std::vector<std::string> urls;
  for (const std::string& path : projectPaths) {
    const std::string trimmed = paths.CleanPath(path);
    std::string url = paths.BuildS3URL(project.S3Bucket, project.ProjectName, trimmed);
    if (path.empty() || path == "/" || path.ends_with('/'))
      url += '/';
    urls.push_back(std::move(url));
  }
  return urls;
}

base::Result<S3Downloader*> CloudManager::initializeDownloader(const std::string& endpoint) {
  const std::lock_guard lock(downloaderMu_);
  if (!downloader_)
    downloader_ = std::make_unique<S3Downloader>(endpoint);
  return downloader_.get();
}

base::Context CloudManager::registerDownloadSession(const base::Context& ctx,
                                                    const std::string& sessionID) {
  const base::Context token = base::Context::WithCancel(ctx);
  const std::lock_guard lock(downloadMu_);
  downloadCancels_.insert_or_assign(sessionID, token);
  return token;
}

void CloudManager::unregisterDownloadSession(std::string_view sessionID) {
  const std::lock_guard lock(downloadMu_);
  if (const auto it = downloadCancels_.find(sessionID); it != downloadCancels_.end())
    downloadCancels_.erase(it);
}

base::Status CloudManager::CancelDownloadSession(std::string_view sessionID) {
  std::optional<base::Context> token;
  {
    const std::lock_guard lock(downloadMu_);
    if (const auto it = downloadCancels_.find(sessionID); it != downloadCancels_.end())
      token = it->second;
  }
  if (!token)
    return base::Fail(fmt::format("download session {} not found", sessionID));
  token->Cancel();
  unregisterDownloadSession(sessionID);
  return {};
}

base::Status CloudManager::StartDownload(const base::Context& ctx, std::string_view storageURL,
                                         std::string_view destination) {
  auto projectID = pathManager_.ExtractProjectIDFromPath(storageURL);
  if (!projectID)
    return base::Fail(projectID.error());
  return startDownloadInternalWithSize(ctx, *projectID, storageURL, destination, false, 0);
}

base::Status CloudManager::StartFolderDownload(const base::Context& ctx,
                                               std::string_view storageURL,
                                               std::string_view destination) {
  auto projectID = pathManager_.ExtractProjectIDFromPath(storageURL);
  if (!projectID)
    return base::Fail(projectID.error());
  return startDownloadInternalWithSize(ctx, *projectID, storageURL, destination, true, 0);
}

base::Status CloudManager::StartDownloadWithProject(const base::Context& ctx,
                                                    std::string_view projectID,
                                                    std::string_view path,
                                                    std::string_view destination) {
  auto project = projectCache_.GetProject(projectID);
  if (!project)
    return base::Fail(project.error());
  const std::string url = pathManager_.BuildS3URL((*project)->S3Bucket, (*project)->ProjectName,
                                                  pathManager_.CleanPath(path));
  return startDownloadInternalWithSize(ctx, projectID, url, destination, false, 0);
}

base::Status CloudManager::StartFolderDownloadWithProject(const base::Context& ctx,
                                                          std::string_view projectID,
                                                          std::string_view folderPath,
                                                          std::string_view destination,
                                                          std::int64_t totalSize) {
  auto project = projectCache_.GetProject(projectID);
  if (!project)
    return base::Fail(project.error());
  // With its "/", the listing covers the folder alone, not siblings whose names begin alike.
  const std::string url = pathManager_.BuildS3URL((*project)->S3Bucket, (*project)->ProjectName,
                                                  pathManager_.CleanPath(folderPath)) +
                          "/";
  return startDownloadInternalWithSize(ctx, projectID, url, destination, true, totalSize);
}

base::Status CloudManager::StartZipDownload(const base::Context& ctx,
                                            const std::vector<std::string>& storageURLs,
                                            std::string_view zipPath) {
  if (storageURLs.empty())
    return base::Fail("no sources provided for ZIP download");
  auto projectID = pathManager_.ExtractProjectIDFromPath(storageURLs.front());
  if (!projectID)
    return base::Fail(projectID.error());
  return startZipDownloadInternal(ctx, *projectID, storageURLs, zipPath);
}

base::Status CloudManager::StartZipDownloadWithProject(const base::Context& ctx,
                                                       std::string_view projectID,
                                                       const std::vector<std::string>& paths,
                                                       std::string_view zipPath) {
  if (paths.empty())
    return base::Fail("no sources provided for ZIP download");
  auto project = projectCache_.GetProject(projectID);
  if (!project)
    return base::Fail(project.error());
  return startZipDownloadInternal(ctx, projectID,
                                  buildZipSourceURLs(pathManager_, **project, paths), zipPath);
}

base::Result<CloudManager::DownloadSession> CloudManager::openDownloadSession(
    const base::Context& ctx, std::string_view projectID) {
  auto project = projectCache_.GetProject(projectID);
  if (!project)
    return base::Fail(project.error());
  auto downloader = initializeDownloader((*project)->S3Endpoint);
  if (!downloader)
    return base::Fail(downloader.error());
  auto credentials = credentialMgr_.GetS3Credentials(ctx, projectID, kDownloadCredentialSeconds);
  if (!credentials)
    return base::Fail(base::Wrap("failed to get S3 credentials", credentials.error()));
  DownloadSession session{.downloader = *downloader,
                          .projectID = std::string(projectID),
                          .sessionID = base::NewUUIDv4(),
                          .credentials = std::move(*credentials)};
  return session;
}

void CloudManager::endDownloadSession(const DownloadSession& session, const base::Status& result,
                                      std::string_view source, std::string_view destination) {
  if (!result && isContextCancellationError(&result.error())) {
    progressTracker_->EmitDownloadCancelledWithSession(session.projectID, session.sessionID,
                                                       source);
  } else if (!result) {
    progressTracker_->EmitDownloadErrorWithSession(session.projectID, session.sessionID, source,
                                                   result.error());
  } else {
    progressTracker_->EmitDownloadCompleteWithSession(session.projectID, session.sessionID, source,
                                                      destination);
  }
  unregisterDownloadSession(session.sessionID);
}

s3::SessionProgressCallback CloudManager::downloadReports() {
  return
      [this](const std::string& projectID, const std::string& sessionID, const std::string& label,
             std::int64_t downloaded, std::int64_t total, double speed, double secondsLeft) {
        progressTracker_->EmitDownloadProgress(projectID, sessionID, label, downloaded, total,
                                               speed, secondsLeft);
      };
}

base::Status CloudManager::goDownload(const base::Context& token, const std::string& sessionID,
                                      std::function<void(const base::Context&)> body) {
  const bool started = downloads_.Go([token, body = std::move(body)](const base::Context& stop) {
    // The application's token ends the session through its own; the coordinator's end must
    // too.
    const base::Context::Registration stopping = stop.OnCancel([token] { token.Cancel(); });
    body(token);
  });
  if (started)
    return {};
  unregisterDownloadSession(sessionID);
  return base::Fail("the transfer coordinator is shutting down");
}

base::Status CloudManager::startDownloadInternalWithSize(const base::Context& ctx,
                                                         std::string_view projectID,
                                                         std::string_view source,
                                                         std::string_view destination, bool folder,
                                                         std::int64_t totalSize) {
  auto session = openDownloadSession(ctx, projectID);
  if (!session)
    return base::Fail(session.error());
  base::Log("Starting download for {} (folder: {}, totalSize: {})", source, folder, totalSize);
  const base::Context token = registerDownloadSession(ctx, session->sessionID);
  base::Log("Using ProgressDownloader for download");
  progressTracker_->EmitDownloadStarted(projectID, session->sessionID, folder ? totalSize : 0, 0);
  auto run = [this, session = *session, source = std::string(source),
              destination = std::string(destination), folder,
              totalSize](const base::Context& t) -> base::Status {
    s3::ProgressDownloader downloader(session.downloader->engine(), downloadReports());
    if (folder) {
      return downloader.DownloadFolderWithProgress(t, session.projectID, session.sessionID, source,
                                                   destination, *session.credentials, totalSize);
    }
    return downloader.DownloadWithProgress(t, session.projectID, session.sessionID, source,
                                           destination, *session.credentials);
  };
  return goDownload(token, session->sessionID,
                    [this, session = *session, run = std::move(run), source = std::string(source),
                     destination = std::string(destination)](const base::Context& t) {
                      endDownloadSession(session, run(t), source, destination);
                    });
}

base::Status CloudManager::startZipDownloadInternal(const base::Context& ctx,
                                                    std::string_view projectID,
                                                    const std::vector<std::string>& sources,
                                                    std::string_view zipPath) {
  auto session = openDownloadSession(ctx, projectID);
  if (!session)
    return base::Fail(session.error());
  const base::Context token = registerDownloadSession(ctx, session->sessionID);
  base::Log("Using ProgressDownloader for download");
  progressTracker_->EmitDownloadStarted(projectID, session->sessionID, 0,
                                        static_cast<int>(sources.size()));
  auto run = [this, session = *session, sources,
              zipPath = std::string(zipPath)](const base::Context& t) -> base::Status {
    s3::ProgressDownloader downloader(session.downloader->engine(), downloadReports());
    return downloader.DownloadAsZipWithProgress(t, session.projectID, session.sessionID, zipPath,
                                                sources, *session.credentials);
  };
  // A failure names the first source; a success all of them.
  return goDownload(token, session->sessionID,
                    [this, session = *session, run = std::move(run), sources,
                     zipPath = std::string(zipPath)](const base::Context& t) {
                      const base::Status result = run(t);
                      endDownloadSession(
                          session, result,
                          result ? fmt::format("{}", fmt::join(sources, ", ")) : sources.front(),
                          zipPath);
                    });
}

base::Status CloudManager::StartMultipleDownload(const base::Context& ctx,
                                                 const std::vector<api::KeyedTable>& items,
                                                 std::string_view destination) {
  if (items.empty())
    return base::Fail("no items provided for download");
  std::string projectID;
  for (const api::KeyedTable& item : items) {
    const auto source = item.find("source");
    if (source == item.end() || !source->second.is_string())
      continue;
    if (auto id = pathManager_.ExtractProjectIDFromPath(source->second.get<std::string>());
        id && !id->empty()) {
      projectID = *id;
      break;
    }
  }
  if (projectID.empty())
    return base::Fail("could not extract project ID from items");
  auto session = openDownloadSession(ctx, projectID);
  if (!session)
    return base::Fail(session.error());
  const base::Context token = registerDownloadSession(ctx, session->sessionID);
  return goDownload(
      token, session->sessionID,
      [this, session = *session, items,
       destination = std::string(destination)](const base::Context& t) {
        for (const api::KeyedTable& item : items) {
          const auto text = [&item](const char* key) -> std::optional<std::string> {
            const auto it = item.find(key);
            if (it == item.end() || !it->second.is_string())
              return std::nullopt;
            return it->second.get<std::string>();
          };
          const auto source = text("source");
          const auto dest = text("dest");
          const auto type = text("type");
          if (!source || !dest || !type)
            continue;
          const base::Status got =
              *type == "folder"
                  ? session.downloader->DownloadFolder(t, *source, *dest, *session.credentials)
                  : session.downloader->Download(t, *source, *dest, *session.credentials);
          if (!got) {
            endDownloadSession(session, got, *source, destination);
            return;
          }
        }
        endDownloadSession(session, {}, "multiple items", destination);
      });
}

}  // namespace cloud
