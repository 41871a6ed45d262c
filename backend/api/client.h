#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "api/credentials.h"
#include "api/files.h"
#include "api/folders.h"
#include "api/keyed_table.h"
#include "api/projects.h"
#include "api/upload_sessions.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json_record.h"
#include "net/http_client.h"

namespace api {

// Marks "no request body" and "no answer wanted" in Request.
struct None {};
inline constexpr None kNone{};

struct HealthStatus;
struct PaymentStatusResponse;
struct Organization;
struct OrganizationUser;
struct User;
struct PaymentPlan;
struct CheckoutSessionResponse;
struct PersonalQuotaResponse;
struct OrganizationQuotaResponse;

// Limits of every service request. Answers are small JSON documents, so a request that moves no
// byte for half a minute is stalled, and none should take minutes.
struct RequestLimits {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
  std::chrono::seconds low_speed_time{30};  // no byte either way for this long fails the request
  std::chrono::milliseconds total = std::chrono::minutes(2);
};

// The one client of the hosted service (JSON over HTTPS with a bearer token).
//
// Thread-safe: the base URL and the HTTP client never change, and every request reads the token,
// the bound token and the expiry handler once, so the setters may run while other threads send.
// Every request is held to RequestLimits and runs under a cancellation token: the caller's, or
// the one bound with BindContext (the application's), so that ending it ends every request in
// flight within milliseconds. Requests are never retried or cached; a service error status
// reaches the caller as an error whose http_status() is the status code.
//
// Every endpoint operation wraps its failure in its own context ("failed to get projects: ..."),
// keeping the request error reachable as the cause. Identifiers are percent-encoded for their
// place (path segment or query value).
class Client {
 public:
  Client(std::string base_url, std::shared_ptr<const net::HttpClient> http,
         RequestLimits limits = {});

  // Replaces the bearer token; empty signs the client out.
  void SetAuthToken(std::string token);
  // The token of every request made without one of its own (the application's). Until bound,
  // such requests end only by their limits.
  void BindContext(base::Context ctx);
  // Called when the service refused a request that carried a token with 401, given the token
  // that request carried: it has expired or been revoked. Runs on the requesting thread, with no
  // lock of the client held, once for each such request, before the request's error is returned.
  using UnauthorizedHandler = std::function<void(const std::string& refused_token)>;
  void OnUnauthorized(UnauthorizedHandler handler);
  const std::string& GetBaseURL() const { return base_url_; }

  // The whole exchange: URL = base URL + path (joined as they stand), the body encoded as JSON,
  // JSON headers and the token, diagnostic lines, status sorting, and the answer decoded into
  // `result` when it is a record and the answer has a body. `body` or `result` may be kNone.
  template <class Body, class Out>
  base::Status Request(const base::Context& ctx, std::string_view method, std::string_view path,
                       const Body& body, Out& result) const;
  // The same under the bound token.
  template <class Body, class Out>
  base::Status Request(std::string_view method, std::string_view path, const Body& body,
                       Out& result) const {
    return Request(boundContext(), method, path, body, result);
  }
  template <class Out>
  base::Status Get(std::string_view path, Out& result) const {
    return Request("GET", path, kNone, result);
  }
  template <class Out>
  base::Status Get(const base::Context& ctx, std::string_view path, Out& result) const {
    return Request(ctx, "GET", path, kNone, result);
  }
  template <class Body, class Out>
  base::Status Post(std::string_view path, const Body& body, Out& result) const {
    return Request("POST", path, body, result);
  }

  base::Result<HealthStatus> CheckHealth() const;
  // Not through Request: its own headers, no diagnostic lines, only 200 is success.
  base::Result<PaymentStatusResponse> GetPaymentStatus(std::string_view session_id) const;

  // Projects, bucket overview, members and tasks (client_projects.cpp).
  base::Result<std::vector<Project>> GetProjects() const;
  // Refuse an endpoint whose scheme is not exactly "http://" or "https://" before sending.
  base::Result<Project> CreateProject(std::string_view projectName, std::string_view s3Region,
                                      std::string_view s3Endpoint,
                                      std::string_view organizationID) const;
  base::Result<Project> CreateProjectWithDetails(std::string_view projectName,
                                                 std::string_view projectStartDate,
                                                 std::string_view projectEndDate,
                                                 std::string_view notes, std::string_view s3Region,
                                                 std::string_view s3Endpoint,
                                                 std::string_view organizationID) const;
  base::Result<BucketInfo> GetBucketInfo() const;
  base::Result<std::vector<Task>> GetProjectTasks(std::string_view projectID) const;
  base::Result<std::vector<ProjectUser>> GetProjectUsers(std::string_view projectID) const;
  base::Result<ProjectUser> AddUserToProject(std::string_view projectID, std::string_view email,
                                             std::string_view role,
                                             const std::vector<std::string>& allowedPaths) const;
  base::Result<ProjectUser> UpdateProjectUserRole(
      std::string_view projectID, std::string_view userID, std::string_view role,
      const std::vector<std::string>& allowedPaths) const;
  base::Status RemoveUserFromProject(std::string_view projectID, std::string_view userID) const;

  // Folder records (client_folders.cpp).
  base::Result<std::vector<ProjectFolder>> GetProjectFolders(std::string_view projectID) const;
  base::Result<std::vector<ProjectFolder>> GetProjectFoldersByParent(
      std::string_view projectID, std::string_view parentFolderID) const;
  base::Result<std::vector<ProjectFolder>> GetProjectFoldersByPath(std::string_view projectID,
                                                                   std::string_view path) const;
  base::Result<std::vector<ProjectFolder>> GetProjectFoldersByDepth(std::string_view projectID,
                                                                    std::int64_t depth) const;
  base::Result<ProjectFolder> GetProjectFolder(std::string_view projectID,
                                               std::string_view folderID) const;
  base::Result<ProjectFolder> GetProjectFolderByPath(std::string_view projectID,
                                                     std::string_view path) const;
  base::Result<std::vector<ProjectFolder>> GetProjectFolderAncestors(
      std::string_view projectID, std::string_view folderID) const;
  base::Result<std::vector<ProjectFolder>> GetProjectFolderDescendants(
      std::string_view projectID, std::string_view folderID) const;
  base::Result<FolderContentsResponse> GetProjectFolderContents(std::string_view projectID,
                                                                std::string_view path) const;
  base::Result<ProjectFolder> CreateProjectFolder(
      std::string_view projectID, std::string_view name,
      const std::optional<std::string>& parentFolderID) const;
  // The name is sent only when not empty.
  base::Result<ProjectFolder> UpdateProjectFolder(
      std::string_view projectID, std::string_view folderID, std::string_view name,
      const std::optional<std::string>& parentFolderID) const;
  // Both numbers are always sent, 0 included.
  base::Result<ProjectFolder> UpdateProjectFolderStatistics(std::string_view projectID,
                                                            std::string_view folderID,
                                                            std::int64_t sizeBytes,
                                                            std::int64_t objectCount) const;
  base::Status DeleteProjectFolder(std::string_view projectID, std::string_view folderID) const;
  base::Result<BatchCreateFoldersResponse> BatchCreateProjectFolders(
      std::string_view projectID, const std::vector<std::string>& paths) const;
  base::Status BatchUpdateFolderStats(std::string_view projectID,
                                      const std::vector<KeyedTable>& updates) const;
  base::Result<BatchCheckExistenceResponse> BatchCheckFolderExistence(
      std::string_view projectID, const std::vector<std::string>& paths) const;
  base::Status RefreshProjectFolderStats(std::string_view projectID) const;
  base::Status RecalculateProjectFolderStats(std::string_view projectID) const;

  // Upload-session records (client_upload_sessions.cpp).
  base::Result<std::vector<UploadSession>> GetProjectUploadSessions(
      std::string_view projectID) const;
  base::Result<std::vector<UploadSession>> GetProjectUploadSessionsByStatus(
      std::string_view projectID, std::string_view status) const;
  base::Result<UploadSession> GetProjectUploadSession(std::string_view projectID,
                                                      std::string_view sessionID) const;
  // An empty meta table is not sent.
  base::Result<UploadSession> CreateProjectUploadSession(std::string_view projectID,
                                                         std::string_view targetPath,
                                                         std::int64_t bytesTotal,
                                                         std::int64_t objectsTotal,
                                                         const KeyedTable& meta) const;
  // Sends the status only when not empty, the totals only when above 0, meta only when not empty.
  base::Result<UploadSession> UpdateProjectUploadSession(
      std::string_view projectID, std::string_view sessionID, std::string_view status,
      std::int64_t bytesTotal, std::int64_t objectsTotal, const KeyedTable& meta) const;
  base::Result<UploadSession> CompleteProjectUploadSession(std::string_view projectID,
                                                           std::string_view sessionID) const;
  base::Result<UploadSession> FailProjectUploadSession(std::string_view projectID,
                                                       std::string_view sessionID,
                                                       const KeyedTable& meta) const;
  base::Result<UploadSession> CancelProjectUploadSession(std::string_view projectID,
                                                         std::string_view sessionID) const;

  // Storage credentials, listings, statistics and reconciliation (client_credentials.cpp,
  // client_files.cpp). 0 asks for 43200 seconds (12 hours), and more than that is lowered to 43200.
  base::Result<S3Credentials> GetS3Credentials(std::string_view projectID,
                                               std::int64_t durationSeconds) const;
  base::Result<S3BrowseResponse> BrowseProjectS3(std::string_view projectID,
                                                 std::string_view path) const;
  base::Result<std::vector<ProjectFolder>> GetProjectS3Browse(std::string_view projectID,
                                                              std::string_view path) const;
  base::Result<ProjectStatistics> GetProjectS3Statistics(std::string_view projectID) const;
  base::Result<ProjectStatistics> GetProjectDBStatistics(std::string_view projectID) const;
  base::Result<std::vector<FileInfo>> GetProjectDBFiles(std::string_view projectID,
                                                        std::string_view folderPath) const;
  base::Result<PaginatedFileResponse> GetProjectDBFilesPaginated(std::string_view projectID,
                                                                 std::string_view folderPath,
                                                                 std::int64_t page,
                                                                 std::int64_t perPage) const;
  base::Result<SyncResult> SyncProjectWithS3(std::string_view projectID) const;
  base::Status CreateDownloadZip(std::string_view projectID,
                                 const std::vector<std::string>& keys) const;

  // Organizations and their members (client_organizations.cpp).
  base::Result<std::vector<Organization>> GetOrganizations() const;
  base::Result<Organization> GetOrganization(std::string_view organizationID) const;
  base::Result<Organization> CreateOrganization(std::string_view name,
                                                std::string_view description) const;
  // Empty texts are left out, so a field cannot be cleared through this.
  base::Result<Organization> UpdateOrganization(std::string_view organizationID,
                                                std::string_view name, std::string_view description,
                                                std::string_view status) const;
  base::Result<std::vector<OrganizationUser>> GetOrganizationUsers(
      std::string_view organizationID) const;
  base::Result<OrganizationUser> AddUserToOrganization(std::string_view organizationID,
                                                       std::string_view email,
                                                       std::string_view role) const;
  base::Result<OrganizationUser> UpdateOrganizationUserRole(std::string_view organizationID,
                                                            std::string_view userID,
                                                            std::string_view role) const;
  base::Status RemoveUserFromOrganization(std::string_view organizationID,
                                          std::string_view userID) const;

  // Users (client_users.cpp).
  base::Result<std::vector<User>> GetUsers() const;
  base::Result<User> GetUser(std::string_view userID) const;
  base::Result<User> CreateUser(std::string_view auth0ID, std::string_view email,
                                std::string_view name) const;

  // Plans, checkout and quotas (client_payments.cpp, client_quota.cpp).
  base::Result<std::vector<PaymentPlan>> GetPaymentPlans() const;
  // The organization is sent only when not empty (a personal purchase has none).
  base::Result<CheckoutSessionResponse> CreateCheckoutSession(
      std::string_view planID, std::string_view accountType, std::string_view organizationID) const;
  base::Result<PersonalQuotaResponse> GetPersonalQuota() const;
  base::Result<OrganizationQuotaResponse> GetOrganizationQuota(
      std::string_view organizationID) const;

 private:
  // One endpoint operation: Request, with `context` around a failure ("failed to get projects").
  // Out is the answer record, or None when the answer is not read.
  template <class Out, class Body = None>
  base::Result<Out> call(std::string_view context, std::string_view method, std::string_view path,
                         const Body& body = kNone) const {
    Out out{};
    if (auto sent = Request(method, path, body, out); !sent)
      return base::Fail(base::Wrap(context, sent.error()));
    return out;
  }
  template <class Body = None>
  base::Status exec(std::string_view context, std::string_view method, std::string_view path,
                    const Body& body = kNone) const {
    // No std::expected::transform in the standard library we build with (GCC 12).
    if (auto sent = call<None>(context, method, path, body); !sent)
      return base::Fail(sent.error());
    return {};
  }

  using Decoder = std::function<base::Status(std::string_view)>;
  base::Status send(const base::Context& ctx, std::string_view method, std::string_view path,
                    std::optional<std::string> body, const Decoder& decode) const;
  // Sends `request` under `ctx`, held to the limits; tells the expiry handler of a 401 answer to
  // a request that carried `auth`.
  base::Result<net::HttpResponse> exchange(const base::Context& ctx, net::HttpRequest& request,
                                           const std::string& auth) const;
  std::string token() const;
  base::Context boundContext() const;

  const std::string base_url_;
  const std::shared_ptr<const net::HttpClient> http_;
  const RequestLimits limits_;
  mutable std::mutex token_mu_;
  std::string auth_token_;               // guarded by token_mu_
  base::Context bound_;                  // guarded by token_mu_
  UnauthorizedHandler on_unauthorized_;  // guarded by token_mu_
};

template <class Body, class Out>
base::Status Client::Request(const base::Context& ctx, std::string_view method,
                             std::string_view path, const Body& body, Out& result) const {
  // Encoding a record cannot fail (text that is not UTF-8 is mended, not refused), so there is
  // no marshaling error to report.
  std::optional<std::string> encoded;
  if constexpr (!std::is_same_v<std::remove_cvref_t<Body>, None>)
    encoded = base::EncodeJson(body);
  Decoder decode;
  if constexpr (!std::is_same_v<std::remove_cvref_t<Out>, None>) {
    decode = [&result](std::string_view text) { return base::DecodeJson(text, result); };
  }
  return send(ctx, method, path, std::move(encoded), decode);
}

}  // namespace api
