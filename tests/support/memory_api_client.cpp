/*
 * Answers API calls from memory: with results and functions set by the test, and with a list of
 * upload sessions that it builds up itself. One mutex guards this state. Functions and hooks from
 * the test are copied under the lock and run after it is released, while session calls change the
 * list and the request log in one locked step. Most folder calls just fail, and two of them are
 * counted first.
 */
#include "support/memory_api_client.h"

#include <utility>

namespace support {
namespace {

// Converts to a Result of any type as well as to a Status, so one helper serves all the calls that
// have no answer.
std::unexpected<base::Error> notOffered() {
  return base::Fail("not offered by the in-memory service");
}

}  // namespace

// Takes a failure as well as a list; GetProjects returns whichever was set last.
void MemoryAPIClient::SetProjects(base::Result<std::vector<api::Project>> projects) {
  std::lock_guard lock(mu_);
  projects_ = std::move(projects);
}

void MemoryAPIClient::SetCredentials(CredentialsFn fn) {
  std::lock_guard lock(mu_);
  credentials_ = std::move(fn);
}

void MemoryAPIClient::SetSync(SyncFn fn) {
  std::lock_guard lock(mu_);
  sync_ = std::move(fn);
}

// Later cancels fail with this error and leave the session as it was, but they are still logged.
void MemoryAPIClient::RefuseCancels(base::Error err) {
  std::lock_guard lock(mu_);
  cancel_failure_ = std::move(err);
}

void MemoryAPIClient::SetSessionRequestHook(SessionRequestHook hook) {
  std::lock_guard lock(mu_);
  session_hook_ = std::move(hook);
}

// Must be called without mu_ held, as it takes the lock to copy the hook. The hook itself runs
// unlocked, so it may block or call this client without a deadlock.
void MemoryAPIClient::hookSessionRequest(std::string_view operation,
                                         std::string_view sessionID) const {
  SessionRequestHook hook;
  {
    std::lock_guard lock(mu_);
    hook = session_hook_;
  }
  if (hook)
    hook(operation, sessionID);
}

std::vector<std::string> MemoryAPIClient::SyncRequests() const {
  std::lock_guard lock(mu_);
  return sync_requests_;
}

std::vector<api::UploadSession> MemoryAPIClient::UploadSessions() const {
  std::lock_guard lock(mu_);
  return sessions_;
}

std::vector<std::string> MemoryAPIClient::SessionRequests() const {
  std::lock_guard lock(mu_);
  return session_requests_;
}

base::Result<std::vector<api::Project>> MemoryAPIClient::GetProjects() const {
  ++project_requests_;
  std::lock_guard lock(mu_);
  return projects_;
}

base::Result<api::S3Credentials> MemoryAPIClient::GetS3Credentials(
    std::string_view projectID, std::int64_t durationSeconds) const {
  // Counted before the function is looked up, so refused requests count too.
  ++credential_requests_;
  CredentialsFn fn;
  {
    std::lock_guard lock(mu_);
    fn = credentials_;
  }
  if (!fn)
    return notOffered();
  return fn(projectID, durationSeconds);
}

base::Result<api::SyncResult> MemoryAPIClient::SyncProjectWithS3(std::string_view projectID) const {
  SyncFn fn;
  {
    std::lock_guard lock(mu_);
    // Logged before the function runs, so a test can see a sync that is still in progress, and one
    // that fails.
    sync_requests_.emplace_back(projectID);
    fn = sync_;
  }
  if (!fn)
    return notOffered();
  return fn(projectID);
}

base::Result<api::UploadSession> MemoryAPIClient::CreateProjectUploadSession(
    std::string_view projectID, std::string_view targetPath, std::int64_t bytesTotal,
    std::int64_t objectsTotal, const api::KeyedTable& meta) const {
  std::lock_guard lock(mu_);
  api::UploadSession session;
  // Sessions are appended and not removed, so the size gives a fresh number: the first is
  // "session-1", the next "session-2".
  session.ID = "session-" + std::to_string(sessions_.size() + 1);
  session.ProjectID = projectID;
  session.TargetPath = targetPath;
  session.BytesTotal = bytesTotal;
  session.ObjectsTotal = objectsTotal;
  session.Status = "in_progress";
  session.Meta = meta;
  // The list keeps its own copy; the one returned does not follow later changes of status.
  sessions_.push_back(session);
  session_requests_.push_back("create " + session.ID);
  return session;
}

// The caller must hold mu_; locking again here would deadlock. The request is logged before the
// search, so one for an unknown session shows up in the log too.
base::Result<api::UploadSession> MemoryAPIClient::finishSession(std::string_view operation,
                                                                std::string_view sessionID,
                                                                const std::string& status,
                                                                const api::KeyedTable& meta) const {
  session_requests_.push_back(std::string(operation) + " " + std::string(sessionID));
  for (auto& session : sessions_) {
    if (session.ID == sessionID) {
      session.Status = status;
      // Merged key by key: values given now replace those stored under the same key, and the other
      // keys stay.
      for (const auto& [key, value] : meta)
        session.Meta[key] = value;
      return session;
    }
  }
  // An unknown ID is a failure and changes no session.
  return base::Fail("API error: 404 Upload session not found");
}

base::Result<api::UploadSession> MemoryAPIClient::CompleteProjectUploadSession(
    std::string_view, std::string_view sessionID) const {
  // Runs before the request is logged or applied, so a hook that blocks here holds the session in
  // its earlier state.
  hookSessionRequest("complete", sessionID);
  std::lock_guard lock(mu_);
  return finishSession("complete", sessionID, "completed", {});
}

base::Result<api::UploadSession> MemoryAPIClient::FailProjectUploadSession(
    std::string_view, std::string_view sessionID, const api::KeyedTable& meta) const {
  // Goes straight to the lock: the hook is run for complete and cancel, not for this call.
  std::lock_guard lock(mu_);
  return finishSession("fail", sessionID, "failed", meta);
}

base::Result<api::UploadSession> MemoryAPIClient::CancelProjectUploadSession(
    std::string_view, std::string_view sessionID) const {
  hookSessionRequest("cancel", sessionID);
  std::lock_guard lock(mu_);
  if (cancel_failure_) {
    // finishSession does the logging otherwise, and a refused cancel never gets there.
    session_requests_.push_back("cancel " + std::string(sessionID));
    return base::Fail(*cancel_failure_);
  }
  return finishSession("cancel", sessionID, "cancelled", {});
}

base::Result<std::vector<api::UploadSession>> MemoryAPIClient::GetProjectUploadSessions(
    std::string_view projectID) const {
  std::lock_guard lock(mu_);
  // Copies in order of creation; a project without sessions gives an empty list, not a failure.
  std::vector<api::UploadSession> found;
  for (const auto& session : sessions_) {
    if (session.ProjectID == projectID)
      found.push_back(session);
  }
  return found;
}

base::Result<api::BatchCheckExistenceResponse> MemoryAPIClient::BatchCheckFolderExistence(
    std::string_view, const std::vector<std::string>&) const {
  return notOffered();
}
base::Result<api::BatchCreateFoldersResponse> MemoryAPIClient::BatchCreateProjectFolders(
    std::string_view, const std::vector<std::string>&) const {
  return notOffered();
}
base::Status MemoryAPIClient::BatchUpdateFolderStats(std::string_view,
                                                     const std::vector<api::KeyedTable>&) const {
  return notOffered();
}
base::Result<api::ProjectFolder> MemoryAPIClient::CreateProjectFolder(
    std::string_view, std::string_view, const std::optional<std::string>&) const {
  // Counted although it is refused, so that a test can tell a folder was asked for. The lookup by
  // path shares this counter; the other folder calls leave it alone.
  ++folder_requests_;
  return notOffered();
}
base::Result<api::ProjectFolder> MemoryAPIClient::GetProjectFolder(std::string_view,
                                                                   std::string_view) const {
  return notOffered();
}
base::Result<api::ProjectFolder> MemoryAPIClient::GetProjectFolderByPath(std::string_view,
                                                                         std::string_view) const {
  ++folder_requests_;
  return notOffered();
}
base::Result<std::vector<api::ProjectFolder>> MemoryAPIClient::GetProjectFolders(
    std::string_view) const {
  return notOffered();
}
base::Status MemoryAPIClient::RecalculateProjectFolderStats(std::string_view) const {
  return notOffered();
}
base::Status MemoryAPIClient::RefreshProjectFolderStats(std::string_view) const {
  return notOffered();
}
base::Result<api::ProjectFolder> MemoryAPIClient::UpdateProjectFolderStatistics(
    std::string_view, std::string_view, std::int64_t, std::int64_t) const {
  return notOffered();
}

}  // namespace support
