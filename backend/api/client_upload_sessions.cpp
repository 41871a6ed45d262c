/*
 * Lists, creates and updates the upload sessions of a project. The two path helpers supply the
 * URLs, the session path being built on the list path. Completing, failing and cancelling are not
 * separate endpoints: each calls UpdateProjectUploadSession with a fixed status, so a change to
 * that method affects all three. No state is kept between calls, and the order in which statuses
 * follow each other is not checked here.
 */
#include <fmt/format.h>

#include <algorithm>

#include "api/client.h"
#include "api/upload_sessions.h"
#include "net/escape.h"

namespace api {
namespace {

std::string sessionsPath(std::string_view projectID) {
  return fmt::format("/projects/{}/upload_sessions", net::PathEscape(projectID));
}

// Project "p1" and session "s2" give "/projects/p1/upload_sessions/s2". The first part is already
// escaped by sessionsPath, so only the session ID is escaped here.
std::string sessionPath(std::string_view projectID, std::string_view sessionID) {
  return fmt::format("{}/{}", sessionsPath(projectID), net::PathEscape(sessionID));
}

}  // namespace

base::Result<std::vector<UploadSession>> Client::GetProjectUploadSessions(
    std::string_view projectID) const {
  return call<std::vector<UploadSession>>("failed to get project upload sessions", "GET",
                                          sessionsPath(projectID));
}

// The status goes into the query string, hence QueryEscape instead of PathEscape. It is not
// compared with a list of known statuses, and an empty one still sends "?status=".
base::Result<std::vector<UploadSession>> Client::GetProjectUploadSessionsByStatus(
    std::string_view projectID, std::string_view status) const {
  return call<std::vector<UploadSession>>(
      "failed to get project upload sessions by status", "GET",
      sessionsPath(projectID) + "?status=" + net::QueryEscape(status));
}

base::Result<UploadSession> Client::GetProjectUploadSession(std::string_view projectID,
                                                            std::string_view sessionID) const {
  return call<UploadSession>("failed to get project upload session", "GET",
                             sessionPath(projectID, sessionID));
}

// Unlike the update, this passes the totals to the request as given, without raising negative
// values to 0.
base::Result<UploadSession> Client::CreateProjectUploadSession(std::string_view projectID,
                                                               std::string_view targetPath,
                                                               std::int64_t bytesTotal,
                                                               std::int64_t objectsTotal,
                                                               const KeyedTable& meta) const {
  const CreateUploadSessionRequest body{{std::string(targetPath), bytesTotal, objectsTotal, meta}};
  return call<UploadSession>("failed to create upload session", "POST", sessionsPath(projectID),
                             body);
}

base::Result<UploadSession> Client::UpdateProjectUploadSession(
    std::string_view projectID, std::string_view sessionID, std::string_view status,
    std::int64_t bytesTotal, std::int64_t objectsTotal, const KeyedTable& meta) const {
  // Empty texts and tables are left out by the record; totals of 0 or below are not sent either.
  UpdateUploadSessionRequest body;
  body.UploadSession.Status = status;
  // A negative total becomes 0, which the record then leaves out: -5 and 0 both send nothing, 10
  // sends 10. A total therefore cannot be set back to 0 this way. The explicit template argument
  // is needed because the literal 0 is an int and deduction would find two different types.
  body.UploadSession.BytesTotal = std::max<std::int64_t>(bytesTotal, 0);
  body.UploadSession.ObjectsTotal = std::max<std::int64_t>(objectsTotal, 0);
  body.UploadSession.Meta = meta;
  return call<UploadSession>("failed to update upload session", "PATCH",
                             sessionPath(projectID, sessionID), body);
}

// The zero totals and the empty table are all dropped from the body, so only the status is sent
// and no totals or metadata go with it.
base::Result<UploadSession> Client::CompleteProjectUploadSession(std::string_view projectID,
                                                                 std::string_view sessionID) const {
  return UpdateProjectUploadSession(projectID, sessionID, "completed", 0, 0, {});
}

// The one closing call that takes metadata, so details of the failure can go along with the
// status. An empty table is simply not sent.
base::Result<UploadSession> Client::FailProjectUploadSession(std::string_view projectID,
                                                             std::string_view sessionID,
                                                             const KeyedTable& meta) const {
  return UpdateProjectUploadSession(projectID, sessionID, "failed", 0, 0, meta);
}

base::Result<UploadSession> Client::CancelProjectUploadSession(std::string_view projectID,
                                                               std::string_view sessionID) const {
  return UpdateProjectUploadSession(projectID, sessionID, "cancelled", 0, 0, {});
}

}  // namespace api
