// The coordinator's download sessions: one file, one folder, several items as one ZIP archive, or
// a list of items, each on a background task of its own under a token the page can cancel.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <memory>
#include <optional>
#include <utility>

#include "base/log.h"
#include "base/uuid.h"
#include "cloud/manager.h"

namespace cloud {
namespace {

// Lifetime asked for the credentials of a download.
constexpr std::int64_t kDownloadCredentialSeconds = 43200;

}  // namespace

// Decides whether a failed download counts as cancelled or as an error. The error's kind is tried
// first; the message is searched as well, because an error may carry the cancellation only in its
// text. The search is case-sensitive, and a null `err` is no cancellation.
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

// Makes the shared downloader on first use and hands out the same one from then on, so `endpoint`
// counts only while none exists. The lock keeps two sessions that open at once from making two.
// The pointer is borrowed: `downloader_` keeps the ownership.
base::Result<Downloader*> CloudManager::initializeDownloader(const std::string& endpoint) {
  const std::lock_guard lock(downloaderMu_);
  if (!downloader_) {
    // A failed attempt leaves `downloader_` empty, so the next session tries again.
    auto made = makeDownloader_(endpoint);
    if (!made)
      return std::unexpected(made.error());
    downloader_ = std::move(*made);
  }
  return downloader_.get();
}

// An unknown ID and a session already finished give the same error. Success means only that the
// cancel was accepted: the closing event follows from endDownloadSession, once the task's body has
// returned.
base::Status CloudManager::CancelDownloadSession(std::string_view sessionID) {
  // A session whose downloads have ended is past cancelling: its last event tells how it went.
  const TransferRegistry::Record download = transfers_.Find(sessionID, TransferKind::kDownload);
  if (!download || !download->CancelIfRunning())
    return base::Fail(fmt::format("download session {} not found", sessionID));
  return {};
}

base::Status CloudManager::StartDownload(const base::Context& ctx, std::string_view storageURL,
                                         std::string_view destination) {
  auto projectID = pathManager_.ExtractProjectIDFromPath(storageURL);
  if (!projectID)
    return base::Fail(projectID.error());
  return startDownloadInternalWithSize(ctx, *projectID, storageURL, destination, false, 0);
}

// Works as StartDownload does, but for a folder. The URL goes on exactly as given, and the total
// of 0 reaches both the started event and the downloader, as the caller supplies no size.
base::Status CloudManager::StartFolderDownload(const base::Context& ctx,
                                               std::string_view storageURL,
                                               std::string_view destination) {
  auto projectID = pathManager_.ExtractProjectIDFromPath(storageURL);
  if (!projectID)
    return base::Fail(projectID.error());
  return startDownloadInternalWithSize(ctx, *projectID, storageURL, destination, true, 0);
}

// `path` is relative to the project, and slashes around it don't matter: "/docs/a.txt" and
// "docs/a.txt" give the same URL. Bucket and name come from the cached project, so an ID the cache
// can't resolve fails before a session opens.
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

// An empty `folderPath` covers the whole project. `totalSize` is the caller's figure; it is passed
// on unchecked to the started event and the downloader.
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
  // startZipDownloadInternal names `sources.front()` when a download fails, so an empty list must
  // not get past this point.
  if (storageURLs.empty())
    return base::Fail("no sources provided for ZIP download");
  // The first URL alone decides the project, and the credentials fetched for that project serve
  // all the sources.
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

// Gathers what a download needs and registers its record. Each step that can fail comes before
// `transfers_.Add`, so an early return leaves no record behind. After success the caller must pass
// the session to goDownload, which sees to the record's removal.
base::Result<CloudManager::DownloadSession> CloudManager::openDownloadSession(
    const base::Context& ctx, std::string_view projectID) {
  auto project = projectCache_.GetProject(projectID);
  if (!project)
    return base::Fail(project.error());
  auto downloader = initializeDownloader((*project)->S3Endpoint);
  if (!downloader)
    return base::Fail(downloader.error());
  // The lifetime asked for is 43200 seconds, which is 12 hours. The credentials are fetched once
  // per session, and the task does not renew them.
  auto credentials = credentialMgr_.GetS3Credentials(ctx, projectID, kDownloadCredentialSeconds);
  if (!credentials)
    return base::Fail(base::Wrap("failed to get S3 credentials", credentials.error()));
  DownloadSession session{
      .downloader = *downloader,
      .record = transfers_.Add(TransferKind::kDownload, base::NewUUIDv4(), std::string(projectID),
                               base::Context::WithCancel(ctx))};
  // Must come before the task starts, because the bodies dereference `Credentials()` without a
  // check.
  session.record->SetCredentials(std::move(*credentials));
  return session;
}

// Sends the one closing event that fits `result`, then drops the record. `destination` is used
// only by the completion event.
void CloudManager::endDownloadSession(const TransferRegistry::Record& record,
                                      const base::Status& result, std::string_view source,
                                      std::string_view destination) {
  record->End([&] {
    const std::string& projectID = record->projectID;
    const std::string& sessionID = record->sessionID;
    // Cancellation has to be tested before the general failure, since a cancelled download also
    // arrives as a failed `result`.
    if (!result && isContextCancellationError(&result.error())) {
      progressTracker_->EmitDownloadCancelledWithSession(projectID, sessionID, source);
    } else if (!result) {
      progressTracker_->EmitDownloadErrorWithSession(projectID, sessionID, source, result.error());
    } else {
      progressTracker_->EmitDownloadCompleteWithSession(projectID, sessionID, source, destination);
    }
  });
  // Gone with its last event already, unless it never had one to send.
  transfers_.Remove(record);
}

// The callback holds its own copy of `record`, so it doesn't depend on the caller's reference. The
// tracker is a plain pointer owned by the manager, so the callback must not run after the manager
// has let it go.
DownloadReports CloudManager::downloadReports(const TransferRegistry::Record& record) {
  return {.progress = [tracker = progressTracker_.get(), record](
                          const std::string& label, std::int64_t downloaded, std::int64_t total,
                          double speed, double secondsLeft) {
    tracker->EmitDownloadProgress(record->projectID, record->sessionID, label, downloaded, total,
                                  speed, secondsLeft);
  }};
}

// Runs `body` on a background task and closes the session afterwards. `sourceOf` is called only
// once `body` has returned, so it can use what the body recorded as well as the result. If the
// task can't start, neither of them runs.
base::Status CloudManager::goDownload(const DownloadSession& session,
                                      std::function<base::Status(const base::Context&)> body,
                                      std::function<std::string(const base::Status&)> sourceOf,
                                      std::string destination) {
  const bool started = downloads_.Go(
      [this, record = session.record, body = std::move(body), sourceOf = std::move(sourceOf),
       destination = std::move(destination)](const base::Context& stop) {
        // The application's token ends the session through its own; the coordinator's end must
        // too.
        const base::Context::Registration stopping =
            stop.OnCancel([token = record->token] { token.Cancel(); });
        record->Run();
        const base::Status result = body(record->token);
        // From here a cancel finds the session no more: its result is known.
        record->Finish();
        endDownloadSession(record, result, sourceOf(result), destination);
      });
  if (started)
    return {};
  // No task will close this session, so it is ended here with an empty callback, which sends no
  // closing event. The caller learns of it from the returned error.
  session.record->End({});
  transfers_.Remove(session.record);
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
  base::Log("Using ProgressDownloader for download");
  // Sent before goDownload, so that it precedes any progress or closing event of the task. For a
  // single file the size is reported as 0, whatever `totalSize` holds.
  progressTracker_->EmitDownloadStarted(projectID, session->record->sessionID,
                                        folder ? totalSize : 0, 0);
  // The task outlives this call, so the views are copied into strings and the session is captured
  // by value.
  auto run = [this, session = *session, source = std::string(source),
              destination = std::string(destination), folder,
              totalSize](const base::Context& t) -> base::Status {
    const TransferRegistry::Record& record = session.record;
    const DownloadReports reports = downloadReports(record);
    if (folder) {
      return session.downloader->DownloadFolderWithProgress(
          t, record->sessionID, source, destination, *record->Credentials(), totalSize, reports);
    }
    return session.downloader->DownloadWithProgress(t, record->sessionID, source, destination,
                                                    *record->Credentials(), reports);
  };
  return goDownload(
      *session, std::move(run),
      [source = std::string(source)](const base::Status&) { return source; },
      std::string(destination));
}

base::Status CloudManager::startZipDownloadInternal(const base::Context& ctx,
                                                    std::string_view projectID,
                                                    const std::vector<std::string>& sources,
                                                    std::string_view zipPath) {
  auto session = openDownloadSession(ctx, projectID);
  if (!session)
    return base::Fail(session.error());
  base::Log("Using ProgressDownloader for download");
  // The size is given as 0 and the number of sources is sent instead: three sources give 0 and 3.
  progressTracker_->EmitDownloadStarted(projectID, session->record->sessionID, 0,
                                        static_cast<int>(sources.size()));
  auto run = [this, session = *session, sources,
              zipPath = std::string(zipPath)](const base::Context& t) -> base::Status {
    const TransferRegistry::Record& record = session.record;
    return session.downloader->DownloadAsZipWithProgress(
        t, record->sessionID, sources, zipPath, *record->Credentials(), downloadReports(record));
  };
  // A failure names the first source; a success all of them.
  return goDownload(
      *session, std::move(run),
      [sources](const base::Status& result) {
        // For sources "a" and "b", a success reports "a, b"; a failure or a cancellation reports
        // "a".
        return result ? fmt::format("{}", fmt::join(sources, ", ")) : sources.front();
      },
      std::string(zipPath));
}

// Downloads the items one after another in a single session, each to its own "dest". Unlike the
// other downloads it sends no started event and passes no progress reports on, so only the closing
// event is sent from here.
base::Status CloudManager::StartMultipleDownload(const base::Context& ctx,
                                                 const std::vector<api::KeyedTable>& items,
                                                 std::string_view destination) {
  if (items.empty())
    return base::Fail("no items provided for download");
  std::string projectID;
  // Takes the first item whose "source" yields a project ID; items before it without a usable one
  // are passed over. The credentials of that project then serve the whole list.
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
  // The first failure ends the session and names its item; a success names none.
  auto failedSource = std::make_shared<std::string>("multiple items");
  // The body and the `sourceOf` callback share `failedSource` through the pointer. The body writes
  // it and goDownload reads it afterwards on the same task, so it needs no lock.
  auto run = [session = *session, items, failedSource](const base::Context& t) -> base::Status {
    const auto credentials = session.record->Credentials();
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
      // An item lacking a string for any of the three keys is skipped and doesn't fail the
      // session.
      if (!source || !dest || !type)
        continue;
      // Only the exact type "folder" selects a folder download; any other string is treated as a
      // file.
      const base::Status got =
          *type == "folder" ? session.downloader->DownloadFolder(t, *source, *dest, *credentials)
                            : session.downloader->Download(t, *source, *dest, *credentials);
      // With items a, b and c, a failure at b reports b as the source and c is never tried. A
      // cancellation that interrupts b is reported the same way.
      if (!got) {
        *failedSource = *source;
        return got;
      }
    }
    return {};
  };
  // This `destination` appears only in the completion event; the files go where the items say.
  return goDownload(
      *session, std::move(run), [failedSource](const base::Status&) { return *failedSource; },
      std::string(destination));
}

}  // namespace cloud
