/*
 * Checks what the client sends for project operations: method, target, query and JSON body,
 * together with the context put in front of a service error. One function builds the table of
 * calls, and two tests pass it to shared helpers, one for request shapes and one for error
 * contexts, so a new row is covered by both. Two further tests look at project creation alone,
 * namely the exact log lines of a successful call and the refusal of a bad endpoint before any
 * request goes out.
 */
#include "api/projects.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "base/log.h"
#include "support/endpoint_cases.h"

namespace api {
namespace {

// Identifiers and query values with every character that must not reach the target as it stands.
constexpr std::string_view kProject = support::kAwkwardId;
// The form kProject must have as one path segment. Calls are given the raw id and wanted targets
// are built from this one, so the rows fail if an operation forgets to escape.
constexpr std::string_view kProjectEscaped = support::kAwkwardIdEscaped;
// A second id for folders, sessions and members. It is separate from kProject so that an operation
// that mixes up its two arguments produces a visibly different target.
constexpr std::string_view kItem = support::kOtherAwkwardId;
constexpr std::string_view kItemEscaped = support::kOtherAwkwardIdEscaped;
// Holds a space, a slash, the two characters that separate query parameters, and an e with acute
// accent as its two UTF-8 bytes.
constexpr std::string_view kValue = "a b/c&d=\xc3\xa9";
// Query escaping of kValue, piece by piece: the space becomes "+", "/" becomes "%2F", "&" becomes
// "%26", "=" becomes "%3D", and the bytes C3 A9 become "%C3%A9". Letters stay as they are.
constexpr std::string_view kValueEscaped = "a+b%2Fc%26d%3D%C3%A9";

// Wraps a call whose result is a record, a list or nothing.
template <class Fn>
std::function<base::Status(const Client&)> Op(Fn fn) {
  // fn is captured by value because the returned function is called long after Op has returned.
  // Outcome reduces each kind of result to a Status, which lets all the operations share one table
  // type.
  return [fn](const Client& c) { return support::Outcome(fn(c)); };
}

// Each row gives a name, the call, the HTTP method, the target, the body and the error context; ""
// in the body column goes with calls that have nothing to send. Several operations appear more
// than once to pin down which arguments are left out when empty. The rule differs by operation:
// CreateProjectFolder sends an empty name as "name":"", while UpdateProjectFolder omits it and
// sends {"folder":{}} when there is nothing to change.
std::vector<support::EndpointCase> ProjectOperations() {
  // Everything below a project starts with this prefix. The s3_credentials rows hang directly off
  // it and show the limit on lifetimes: 0 and 50000 both go out as 43200 seconds, which is 12
  // hours, while 3600 is sent unchanged.
  const std::string project = "/projects/" + std::string(kProjectEscaped);
  // Listing all folders and reading the contents at the top use the same GET on this target, so
  // only the error context tells those rows apart. An empty path drops the query altogether
  // instead of sending "?path=".
  const std::string folders = project + "/folders";
  // Reading, changing and deleting a folder share this target and differ in method. New statistics
  // also go here by PATCH, so the body is what separates them from a change of name or parent.
  const std::string folder = folders + "/" + std::string(kItemEscaped);
  // Target for listing and creating sessions; filtering by status only adds a query to the
  // listing.
  const std::string sessions = project + "/upload_sessions";
  // Completing, failing and cancelling have no targets of their own. Each is a PATCH on this one
  // with a fixed status in the body, and shares the error context of a plain update.
  const std::string session = sessions + "/" + std::string(kItemEscaped);
  const std::string member = project + "/project_users/" + std::string(kItemEscaped);
  // Copied into a string because a string_view cannot be joined to a std::string with +. In the
  // paginated file rows the query order is folder_path, page, per_page, and parts that are empty
  // or below 1 disappear: folder "x", page -1 and size 25 give "?folder_path=x&per_page=25".
  const std::string value(kValueEscaped);
  // Mixes a text and a number to show that each keeps its JSON type: "files":3, not "files":"3".
  // The lambdas that use it take a copy, since they run after this function has returned.
  const KeyedTable meta{{"error", "disk full"}, {"files", 3}};
  return {
      // Projects, members and tasks.
      {"GetProjects", Op([](const Client& c) { return c.GetProjects(); }), "GET", "/projects", "",
       "failed to get projects"},
      {"CreateProject with neither endpoint nor organization",
       Op([](const Client& c) { return c.CreateProject("Survey", "eu-west-1", "", ""); }), "POST",
       "/projects", R"({"project":{"project_name":"Survey","s3_region":"eu-west-1"}})",
       "failed to create project"},
      {"CreateProject with everything", Op([](const Client& c) {
         // The empty region is left out of the body, just as endpoint and organization are in the
         // row above, so the service never sees an empty string for them.
         return c.CreateProject("Survey", "", "https://s3.example:9000", "org 1");
       }),
       "POST", "/projects",
       R"({"project":{"project_name":"Survey","s3_endpoint":"https://s3.example:9000","organization_id":"org 1"}})",
       "failed to create project"},
      {"CreateProjectWithDetails", Op([](const Client& c) {
         return c.CreateProjectWithDetails("Survey", "2024-01-01", "2024-12-31", "field work",
                                           "us-east-1", "http://minio:9000", "");
       }),
       "POST", "/projects",
       R"({"project":{"project_name":"Survey","project_start_date":"2024-01-01","project_end_date":"2024-12-31","notes":"field work","s3_region":"us-east-1","s3_endpoint":"http://minio:9000"}})",
       "failed to create project"},
      {"GetBucketInfo", Op([](const Client& c) { return c.GetBucketInfo(); }), "GET",
       "/projects/bucket_info", "", "failed to get bucket info"},
      {"GetProjectTasks", Op([](const Client& c) { return c.GetProjectTasks(kProject); }), "GET",
       project + "/tasks", "", "failed to get project tasks"},
      {"GetProjectUsers", Op([](const Client& c) { return c.GetProjectUsers(kProject); }), "GET",
       project + "/project_users", "", "failed to get project users"},
      {"AddUserToProject without allowed paths", Op([](const Client& c) {
         // An empty list of paths is not sent as []; the key is missing from the body.
         return c.AddUserToProject(kProject, "a@b.example", "viewer", {});
       }),
       "POST", project + "/project_users", R"({"user":{"email":"a@b.example","role":"viewer"}})",
       "failed to add user to project"},
      {"AddUserToProject with allowed paths", Op([](const Client& c) {
         // Unlike the paths, the role is always part of this request, so an empty one goes out as
         // "role":"".
         return c.AddUserToProject(kProject, "a@b.example", "", {"raw/", "out/x"});
       }),
       "POST", project + "/project_users",
       R"({"user":{"email":"a@b.example","role":"","allowed_paths":["raw/","out/x"]}})",
       "failed to add user to project"},
      {"UpdateProjectUserRole",
       Op([](const Client& c) { return c.UpdateProjectUserRole(kProject, kItem, "editor", {}); }),
       "PATCH", member, R"({"user":{"role":"editor"}})", "failed to update user role"},
      {"RemoveUserFromProject",
       Op([](const Client& c) { return c.RemoveUserFromProject(kProject, kItem); }), "DELETE",
       member, "", "failed to remove user from project"},

      // Folders.
      {"GetProjectFolders", Op([](const Client& c) { return c.GetProjectFolders(kProject); }),
       "GET", folders, "", "failed to get project folders"},
      {"GetProjectFoldersByParent",
       Op([](const Client& c) { return c.GetProjectFoldersByParent(kProject, kValue); }), "GET",
       folders + "?parent_folder_id=" + value, "", "failed to get project folders by parent"},
      {"GetProjectFoldersByPath",
       Op([](const Client& c) { return c.GetProjectFoldersByPath(kProject, kValue); }), "GET",
       folders + "?path=" + value, "", "failed to get project folders by path"},
      {"GetProjectFoldersByDepth",
       Op([](const Client& c) { return c.GetProjectFoldersByDepth(kProject, 3); }), "GET",
       folders + "?depth=3", "", "failed to get project folders by depth"},
      {"GetProjectFolder", Op([](const Client& c) { return c.GetProjectFolder(kProject, kItem); }),
       "GET", folder, "", "failed to get project folder"},
      {"GetProjectFolderByPath",
       Op([](const Client& c) { return c.GetProjectFolderByPath(kProject, kValue); }), "GET",
       folders + "/by_path?path=" + value, "", "failed to get project folder by path"},
      {"GetProjectFolderAncestors",
       Op([](const Client& c) { return c.GetProjectFolderAncestors(kProject, kItem); }), "GET",
       folder + "/ancestors", "", "failed to get project folder ancestors"},
      {"GetProjectFolderDescendants",
       Op([](const Client& c) { return c.GetProjectFolderDescendants(kProject, kItem); }), "GET",
       folder + "/descendants", "", "failed to get project folder descendants"},
      {"GetProjectFolderContents at the top",
       Op([](const Client& c) { return c.GetProjectFolderContents(kProject, ""); }), "GET", folders,
       "", "failed to get folder contents"},
      {"GetProjectFolderContents of a path",
       Op([](const Client& c) { return c.GetProjectFolderContents(kProject, kValue); }), "GET",
       folders + "?path=" + value, "", "failed to get folder contents"},
      {"CreateProjectFolder at the top",
       Op([](const Client& c) { return c.CreateProjectFolder(kProject, "raw", std::nullopt); }),
       "POST", folders, R"({"folder":{"name":"raw"}})", "failed to create project folder"},
      {"CreateProjectFolder below a parent",
       Op([](const Client& c) { return c.CreateProjectFolder(kProject, "", "f1"); }), "POST",
       folders, R"({"folder":{"name":"","parent_folder_id":"f1"}})",
       "failed to create project folder"},
      {"UpdateProjectFolder with nothing to change",
       Op([](const Client& c) { return c.UpdateProjectFolder(kProject, kItem, "", std::nullopt); }),
       "PATCH", folder, R"({"folder":{}})", "failed to update project folder"},
      {"UpdateProjectFolder with name and parent",
       Op([](const Client& c) { return c.UpdateProjectFolder(kProject, kItem, "raw", "f0"); }),
       "PATCH", folder, R"({"folder":{"name":"raw","parent_folder_id":"f0"}})",
       "failed to update project folder"},
      {"UpdateProjectFolderStatistics with zeros",
       Op([](const Client& c) { return c.UpdateProjectFolderStatistics(kProject, kItem, 0, 0); }),
       "PATCH", folder, R"({"folder":{"size_bytes":0,"object_count":0}})",
       "failed to update project folder statistics"},
      {"UpdateProjectFolderStatistics", Op([](const Client& c) {
         // Needs a 64-bit size. The row before this one sends zeros and wants both keys in the
         // body: here 0 is a real value, for a folder that has become empty, and must not be
         // dropped as it is for upload sessions.
         return c.UpdateProjectFolderStatistics(kProject, kItem, 5'000'000'000, 12);
       }),
       "PATCH", folder, R"({"folder":{"size_bytes":5000000000,"object_count":12}})",
       "failed to update project folder statistics"},
      {"DeleteProjectFolder",
       Op([](const Client& c) { return c.DeleteProjectFolder(kProject, kItem); }), "DELETE", folder,
       "", "failed to delete project folder"},
      {"BatchCreateProjectFolders", Op([](const Client& c) {
         // Names in a JSON body are not escaped the way targets are, so the slash and the space in
         // "a/b c" arrive as they stand.
         return c.BatchCreateProjectFolders(kProject, {"a", "a/b c"});
       }),
       "POST", folders + "/batch_create", R"({"folders":["a","a/b c"]})",
       "failed to batch create folders"},
      {"BatchUpdateFolderStats", Op([](const Client& c) {
         // One update with two keys, giving a list that holds a single object. The values may be
         // of different kinds, here a text and a number.
         return c.BatchUpdateFolderStats(kProject, {{{"path", "a"}, {"size_bytes", 10}}});
       }),
       "PATCH", folders + "/batch_update_stats", R"({"updates":[{"path":"a","size_bytes":10}]})",
       "failed to batch update folder stats"},
      {"BatchCheckFolderExistence",
       Op([](const Client& c) { return c.BatchCheckFolderExistence(kProject, {"a/b"}); }), "POST",
       folders + "/batch_check_existence", R"({"paths":["a/b"]})",
       "failed to batch check folder existence"},
      {"RefreshProjectFolderStats",
       Op([](const Client& c) { return c.RefreshProjectFolderStats(kProject); }), "POST",
       folders + "/refresh_all_stats", "", "failed to refresh project folder stats"},
      {"RecalculateProjectFolderStats",
       Op([](const Client& c) { return c.RecalculateProjectFolderStats(kProject); }), "POST",
       folders + "/recalculate_stats", "", "failed to recalculate project folder stats"},

      // Upload sessions.
      {"GetProjectUploadSessions",
       Op([](const Client& c) { return c.GetProjectUploadSessions(kProject); }), "GET", sessions,
       "", "failed to get project upload sessions"},
      {"GetProjectUploadSessionsByStatus",
       Op([](const Client& c) { return c.GetProjectUploadSessionsByStatus(kProject, kValue); }),
       "GET", sessions + "?status=" + value, "", "failed to get project upload sessions by status"},
      {"GetProjectUploadSession",
       Op([](const Client& c) { return c.GetProjectUploadSession(kProject, kItem); }), "GET",
       session, "", "failed to get project upload session"},
      {"CreateProjectUploadSession", Op([meta](const Client& c) {
         // meta ends up as an object inside upload_session. The row after this one passes an empty
         // path, zero totals and an empty table, and each of them vanishes, leaving
         // {"upload_session":{}}.
         return c.CreateProjectUploadSession(kProject, "raw/day1", 2048, 2, meta);
       }),
       "POST", sessions,
       R"({"upload_session":{"target_path":"raw/day1","bytes_total":2048,"objects_total":2,"meta":{"error":"disk full","files":3}}})",
       "failed to create upload session"},
      {"CreateProjectUploadSession with nothing known yet",
       Op([](const Client& c) { return c.CreateProjectUploadSession(kProject, "", 0, 0, {}); }),
       "POST", sessions, R"({"upload_session":{}})", "failed to create upload session"},
      {"UpdateProjectUploadSession with everything", Op([meta](const Client& c) {
         // Totals of 1 or more are sent, so 1 is the smallest objects_total that reaches the
         // service.
         return c.UpdateProjectUploadSession(kProject, kItem, "uploading", 10, 1, meta);
       }),
       "PATCH", session,
       R"({"upload_session":{"status":"uploading","bytes_total":10,"objects_total":1,"meta":{"error":"disk full","files":3}}})",
       "failed to update upload session"},
      {"UpdateProjectUploadSession leaves out totals below 1", Op([](const Client& c) {
         // Empty status, totals of -1 and 0, and empty meta are all read as "leave unchanged". As
         // a consequence this call cannot set objects_total back to 0.
         return c.UpdateProjectUploadSession(kProject, kItem, "", -1, 0, {});
       }),
       "PATCH", session, R"({"upload_session":{}})", "failed to update upload session"},
      {"CompleteProjectUploadSession",
       Op([](const Client& c) { return c.CompleteProjectUploadSession(kProject, kItem); }), "PATCH",
       session, R"({"upload_session":{"status":"completed"}})", "failed to update upload session"},
      {"FailProjectUploadSession", Op([](const Client& c) {
         // The only one of the three closing calls that takes a table; it is sent as meta next to
         // the fixed status "failed".
         return c.FailProjectUploadSession(kProject, kItem, {{"error", "disk full"}});
       }),
       "PATCH", session, R"({"upload_session":{"status":"failed","meta":{"error":"disk full"}}})",
       "failed to update upload session"},
      {"CancelProjectUploadSession",
       Op([](const Client& c) { return c.CancelProjectUploadSession(kProject, kItem); }), "PATCH",
       session, R"({"upload_session":{"status":"cancelled"}})", "failed to update upload session"},

      // Credentials: 0 asks for the longest lifetime, and longer ones are cut to it.
      {"GetS3Credentials for 0 seconds",
       Op([](const Client& c) { return c.GetS3Credentials(kProject, 0); }), "POST",
       project + "/s3_credentials", R"({"duration_seconds":43200})",
       "failed to get S3 credentials"},
      {"GetS3Credentials for too long",
       Op([](const Client& c) { return c.GetS3Credentials(kProject, 50000); }), "POST",
       project + "/s3_credentials", R"({"duration_seconds":43200})",
       "failed to get S3 credentials"},
      {"GetS3Credentials for exactly the longest",
       Op([](const Client& c) { return c.GetS3Credentials(kProject, 43200); }), "POST",
       project + "/s3_credentials", R"({"duration_seconds":43200})",
       "failed to get S3 credentials"},
      {"GetS3Credentials for an hour",
       Op([](const Client& c) { return c.GetS3Credentials(kProject, 3600); }), "POST",
       project + "/s3_credentials", R"({"duration_seconds":3600})", "failed to get S3 credentials"},
      {"GetS3Credentials for a negative time",
       Op([](const Client& c) { return c.GetS3Credentials(kProject, -5); }), "POST",
       project + "/s3_credentials", R"({"duration_seconds":-5})", "failed to get S3 credentials"},

      // Storage listings, statistics, reconciliation.
      {"BrowseProjectS3 at the top",
       Op([](const Client& c) { return c.BrowseProjectS3(kProject, ""); }), "GET",
       project + "/s3_browse", "", "failed to browse S3"},
      {"BrowseProjectS3 of a path",
       Op([](const Client& c) { return c.BrowseProjectS3(kProject, kValue); }), "GET",
       project + "/s3_browse?path=" + value, "", "failed to browse S3"},
      {"GetProjectS3Browse",
       Op([](const Client& c) { return c.GetProjectS3Browse(kProject, kValue); }), "GET",
       project + "/s3_browse?path=" + value, "", "failed to browse S3 folders"},
      {"GetProjectS3Statistics",
       Op([](const Client& c) { return c.GetProjectS3Statistics(kProject); }), "GET",
       project + "/s3_statistics", "", "failed to get S3 statistics"},
      {"GetProjectDBStatistics",
       Op([](const Client& c) { return c.GetProjectDBStatistics(kProject); }), "GET",
       project + "/db_statistics", "", "failed to get database statistics"},
      {"GetProjectDBFiles everywhere",
       Op([](const Client& c) { return c.GetProjectDBFiles(kProject, ""); }), "GET",
       project + "/db_files", "", "failed to get database files"},
      {"GetProjectDBFiles of a folder",
       Op([](const Client& c) { return c.GetProjectDBFiles(kProject, kValue); }), "GET",
       project + "/db_files?folder_path=" + value, "", "failed to get database files"},
      {"GetProjectDBFilesPaginated with no query",
       Op([](const Client& c) { return c.GetProjectDBFilesPaginated(kProject, "", 0, 0); }), "GET",
       project + "/db_files", "", "failed to get paginated database files"},
      {"GetProjectDBFilesPaginated with page and size",
       Op([](const Client& c) { return c.GetProjectDBFilesPaginated(kProject, "", 2, 50); }), "GET",
       project + "/db_files?page=2&per_page=50", "", "failed to get paginated database files"},
      {"GetProjectDBFilesPaginated with everything",
       Op([](const Client& c) { return c.GetProjectDBFilesPaginated(kProject, kValue, 1, 10); }),
       "GET", project + "/db_files?folder_path=" + value + "&page=1&per_page=10", "",
       "failed to get paginated database files"},
      {"GetProjectDBFilesPaginated with a folder and a size",
       Op([](const Client& c) { return c.GetProjectDBFilesPaginated(kProject, "x", -1, 25); }),
       "GET", project + "/db_files?folder_path=x&per_page=25", "",
       "failed to get paginated database files"},
      {"SyncProjectWithS3", Op([](const Client& c) { return c.SyncProjectWithS3(kProject); }),
       "POST", project + "/sync_s3", "", "failed to sync project with S3"},
      {"CreateDownloadZip", Op([](const Client& c) {
         // Keys are sent in the order given and without URL escaping, because they travel in the
         // body.
         return c.CreateDownloadZip(kProject, {"raw/a.csv", "b c"});
       }),
       "POST", project + "/download_zip", R"({"keys":["raw/a.csv","b c"]})",
       "failed to create ZIP download"},
  };
}

using ProjectEndpointsTest = support::ServiceClientTest;

TEST_F(ProjectEndpointsTest, SendsEachRequestInItsShape) {
  // The table is built anew for each test, so the two tests share no state through it.
  ExpectRequestShapes(ProjectOperations());
}

// Relies on the last column of the table. Operations that share a context, such as the session
// updates, cannot be told apart by this test; the request shapes do that.
TEST_F(ProjectEndpointsTest, WrapsAServiceFailureInTheOperationsContext) {
  ExpectErrorContexts(ProjectOperations());
}

// Pins the text and the order of the log lines, so rewording one or adding another breaks this
// test even if the request stays the same.
TEST_F(ProjectEndpointsTest, CreateProjectLogsTheRequestAndTheAnswer) {
  // Leaves most project keys out, so the logged response also shows how missing values print. The
  // offset of the time is kept.
  server_.Answer(201, R"({"id": "p1", "project_name": "Survey", "bucket_created": true,
                          "created_at": "2024-05-01T10:00:00+02:00"})");
  // Has to exist before the call, so that the lines the call writes are captured.
  base::LogCapture log;
  // End date, notes and organization are empty on purpose: the request log shows them as empty
  // fields, although the JSON body would leave them out.
  auto project = client_.CreateProjectWithDetails("Survey", "2024-01-01", "", "", "eu-west-1",
                                                  "https://s3.example", "");
  // Stops the test on failure, because the following lines dereference the result.
  ASSERT_TRUE(project.has_value()) << project.error().message();
  EXPECT_EQ(project->ID, "p1");
  EXPECT_TRUE(project->BucketCreated);

  // The logged address is the full one. It includes the client's /base path, which the targets in
  // ProjectOperations do not mention.
  const std::string url = server_.url() + "/base/projects";
  // The first two lines describe the arguments and the request built from them, the next two the
  // HTTP exchange, and the last the decoded project. The dates appear only from the second line
  // on, since the first names just project, region, endpoint and organization. In "201 201
  // Created" the code is followed by a status text that itself begins with the code.
  EXPECT_EQ(
      log.Lines(),
      (std::vector<std::string>{
          "CreateProjectWithDetails called with: projectName=Survey, s3Region=eu-west-1, "
          "s3Endpoint=https://s3.example, organizationID=",
          "Request struct: {Project:{ProjectName:Survey ProjectStartDate:2024-01-01 "
          "ProjectEndDate: Notes: S3Region:eu-west-1 S3Endpoint:https://s3.example "
          "OrganizationID:}}",
          "API Request: POST " + url + " (Auth: true)",
          "API Response: 201 201 Created",
          "Created project response: {ID:p1 ProjectName:Survey ProjectStartDate: ProjectEndDate: "
          "Notes: CreatedBy: Status: S3Bucket: S3Region: S3Endpoint: OrganizationID: "
          "BucketCreated:true Message: CreatedAt:2024-05-01 10:00:00 +0200 +0200 "
          "UpdatedAt:0001-01-01 00:00:00 +0000 UTC}",
      }));
}

// The check runs on the client's side, ahead of building the request, and looks for an exact
// lower-case prefix.
TEST_F(ProjectEndpointsTest, CreateProjectRefusesAnEndpointWithoutAnHttpSchemeBeforeSending) {
  // A usable answer is waiting, so if a request did go out, the call would succeed and the
  // assertions below would catch it.
  server_.Answer(200, R"({"id": "p1"})");
  // Covers another scheme, upper and mixed case, no scheme at all, a single slash after the colon,
  // and a leading space. The last one is refused because the text is not trimmed before the
  // comparison.
  for (const std::string endpoint : {"ftp://s3.example", "HTTPS://s3.example", "Http://s3.example",
                                     "s3.example", "https:/s3.example", " https://s3.example"}) {
    SCOPED_TRACE(endpoint);
    // Taken in each round and compared afterwards, so the test does not depend on how many
    // requests the server has counted so far.
    const int before = server_.Last().count;
    // Created inside the loop so that each endpoint is compared with its own lines only.
    base::LogCapture log;
    auto project = client_.CreateProject("Survey", "eu-west-1", endpoint, "o1");
    ASSERT_FALSE(project.has_value());
    // The message stands alone, without "failed to create project: " before it, unlike errors that
    // come back from the service.
    EXPECT_EQ(project.error().message(), "S3 endpoint must start with http:// or https://");
    EXPECT_EQ(server_.Last().count, before);  // nothing sent
    // Exactly one line is wanted: the arguments are logged before the check, and neither a request
    // struct nor an API request follows. The line names CreateProject, the function called here,
    // and not CreateProjectWithDetails.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "CreateProject called with: projectName=Survey, s3Region=eu-west-1, "
                               "s3Endpoint=" +
                               endpoint + ", organizationID=o1"}));
  }
}

}  // namespace
}  // namespace api
