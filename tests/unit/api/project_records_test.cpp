/*
 * Checks how the JSON bodies the service sends back become records, and which message comes out
 * when a body does not fit. Each case pairs a canned body with a client call and the exact text
 * wanted; the fixture loads the body into the server, runs the call through the client, and
 * compares. Successes and failures are both flattened to text first, so one table can hold
 * operations with different result types. The body has to be in place before its call, because
 * server and client are shared by the cases of a test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/credentials.h"
#include "api/files.h"
#include "api/folders.h"
#include "api/projects.h"
#include "api/upload_sessions.h"
#include "support/endpoint_cases.h"

namespace api {
namespace {

// How a time that was never set prints: the first instant of year 1, in UTC. It is spliced into
// the wanted texts wherever a time key is absent or null, so such a time is expected to look like
// this and not like an empty string.
const std::string kZero = "0001-01-01 00:00:00 +0000 UTC";

// What an operation returned: its answer in %+v form, or "error: " and the message.
template <class T>
std::string Show(const base::Result<T>& result) {
  // A failure becomes ordinary text instead of stopping the test, so `want` can describe either
  // outcome. The two cannot be confused here: the records and lists wanted in these tests begin
  // with "{" or "[", never with "error: ".
  if (!result)
    return "error: " + result.error().message();
  // This form writes field names next to their values, so a value decoded into the wrong field
  // changes the text. Strings are not quoted: an empty ID shows as "ID:" followed directly by the
  // space before the next field.
  return base::FormatRecord(*result);
}

// The service answers `answer`; calling the operation gives `want`.
struct ProjectRecordCase {
  // Put into the trace of a failed comparison; it is the only thing that tells which row of the
  // table went wrong.
  std::string name;
  // Raw response body, sent as it stands, so it may have the wrong shape on purpose.
  std::string answer;
  // Returns text, not a record, which lets calls with unrelated result types share one vector. The
  // lambdas below do this by wrapping the client call in Show.
  std::function<std::string(const Client&)> call;
  // Compared as a whole, so adding, renaming or reordering a field of a record means changing each
  // text that shows that record.
  std::string want;
};

// Adds a table runner to the shared fixture, which supplies the server_ and client_ used here.
class ProjectRecordsTest : public support::ServiceClientTest {
 protected:
  // Runs the cases in order. A mismatch is recorded with EXPECT_EQ and the loop goes on, so one
  // run reports all the failing rows.
  void Expect(const std::vector<ProjectRecordCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Must come before the call below. The status is 200 for good and bad bodies alike, so the
      // errors wanted in these tables come from decoding the body and not from the HTTP status.
      server_.Answer(200, c.answer);
      EXPECT_EQ(c.call(client_), c.want);
    }
  }
};

// Named because several rows of the next test make the same call with different bodies; the other
// calls are written as lambdas in their rows.
std::string Projects(const Client& c) {
  return Show(c.GetProjects());
}

TEST_F(ProjectRecordsTest, Projects) {
  // Null and a missing key give the same result, for a whole list as well as for a field: a null
  // body decodes to "[]", and null allowed_paths print like an empty list. Nested lists keep their
  // empty members, so [["o1", "Acme"], []] prints as "[[o1 Acme] []]". For a wrong element deep
  // inside, the message names the innermost record and then the path of JSON keys, as in
  // BucketInfoUser.user.organizations.
  Expect({
      {"every field, offsets kept, unknown keys ignored",
       R"([{"id": "p1", "project_name": "Survey", "project_start_date": "2024-01-01",
            "project_end_date": "2024-12-31", "notes": "n", "created_by": "u1",
            "status": "active", "s3_bucket": "b1", "s3_region": "eu-west-1",
            "s3_endpoint": "https://s3.example", "organization_id": "o1",
            "bucket_created": true, "message": "made", "extra": {"x": 1},
            "created_at": "2024-05-01T10:00:00.5+02:00", "updated_at": "2024-05-02T00:00:00-07:00"}])",
       Projects,
       "[{ID:p1 ProjectName:Survey ProjectStartDate:2024-01-01 ProjectEndDate:2024-12-31 Notes:n "
       "CreatedBy:u1 Status:active S3Bucket:b1 S3Region:eu-west-1 S3Endpoint:https://s3.example "
       "OrganizationID:o1 BucketCreated:true Message:made CreatedAt:2024-05-01 10:00:00.5 +0200 "
       "+0200 UpdatedAt:2024-05-02 00:00:00 -0700 -0700}]"},
      {"missing keys and nulls leave zero values",
       R"([{"project_name": "Survey", "id": null, "bucket_created": null, "created_at": null}])",
       Projects,
       "[{ID: ProjectName:Survey ProjectStartDate: ProjectEndDate: Notes: CreatedBy: Status: "
       "S3Bucket: S3Region: S3Endpoint: OrganizationID: BucketCreated:false Message: CreatedAt:" +
           kZero + " UpdatedAt:" + kZero + "}]"},
      {"null for the list", "null", Projects, "[]"},
      {"the projects given as an object", R"({"projects": []})", Projects,
       "error: failed to get projects: error decoding response: json: cannot unmarshal object "
       "into Go value of type []Project"},
      {"a text for a flag", R"([{"bucket_created": "yes"}])", Projects,
       "error: failed to get projects: error decoding response: json: cannot unmarshal string "
       "into Go struct field Project.bucket_created of type bool"},
      {"a time that is not RFC 3339", R"([{"created_at": "2024-05-01 10:00:00"}])", Projects,
       R"(error: failed to get projects: error decoding response: parsing time "2024-05-01 10:00:00" as "2006-01-02T15:04:05Z07:00": cannot parse " 10:00:00" as "T")"},
      {"bucket overview",
       R"({"user": {"id": "u1", "name": "Ann", "organizations": [["o1", "Acme"], []]},
           "existing_projects_by_region": [{"region": "eu-west-1", "projects": [
             {"id": "p1", "name": "Survey", "bucket": "b1", "organization": "Acme"}]}]})",
       [](const Client& c) { return Show(c.GetBucketInfo()); },
       "{User:{ID:u1 Name:Ann Organizations:[[o1 Acme] []]} ExistingProjectsByRegion:[{Region:"
       "eu-west-1 Projects:[{ID:p1 Name:Survey Bucket:b1 Organization:Acme}]}]}"},
      {"bucket overview with a number among the organizations",
       R"({"user": {"organizations": [["o1", 2]]}})",
       [](const Client& c) { return Show(c.GetBucketInfo()); },
       "error: failed to get bucket info: error decoding response: json: cannot unmarshal number "
       "into Go struct field BucketInfoUser.user.organizations of type string"},
      {"members",
       R"([{"project_id": "p1", "user_id": "u1", "role": "viewer", "allowed_paths": ["raw/"]},
           {"project_id": "p1", "role": "owner", "allowed_paths": null}])",
       [](const Client& c) { return Show(c.GetProjectUsers("p1")); },
       "[{ProjectID:p1 UserID:u1 Role:viewer AllowedPaths:[raw/]} "
       "{ProjectID:p1 UserID: Role:owner AllowedPaths:[]}]"},
      {"tasks",
       R"([{"id": "t1", "project_id": "p1", "task_type": "sync", "task_sourcepath": "raw/",
            "status": "done", "created_at": "2024-05-01T10:00:00Z",
            "updated_at": "2024-05-01T10:00:01Z"}])",
       [](const Client& c) { return Show(c.GetProjectTasks("p1")); },
       "[{ID:t1 ProjectID:p1 TaskType:sync TaskSourcepath:raw/ Status:done "
       "CreatedAt:2024-05-01 10:00:00 +0000 UTC UpdatedAt:2024-05-01 10:00:01 +0000 UTC}]"},
  });
}

// Covers the same folder record returned alone, in a list and nested in larger answers. The parent
// is the one optional field among them: it prints as "<nil>" when null or absent, and as the plain
// id when set.
TEST_F(ProjectRecordsTest, Folders) {
  // Used both as a whole body and inside the "contents" answer. The size of 5000000000 does not
  // fit in 32 bits, so a narrower field would be noticed.
  const std::string folder =
      R"({"id": "f2", "project_id": "p1", "parent_folder_id": "f1", "name": "day1",
          "path": "raw/day1", "depth": 2, "size_bytes": 5000000000, "object_count": 7,
          "created_at": "2024-05-01T10:00:00+05:30", "updated_at": "2024-05-01T10:00:00Z"})";
  // The printed form of `folder`; the two have to be edited together. The +05:30 offset becomes
  // "+0530 +0530".
  const std::string shown =
      "{ID:f2 ProjectID:p1 ParentFolderID:f1 Name:day1 Path:raw/day1 Depth:2 "
      "SizeBytes:5000000000 ObjectCount:7 CreatedAt:2024-05-01 10:00:00 +0530 +0530 "
      "UpdatedAt:2024-05-01 10:00:00 +0000 UTC}";
  // A folder for which only id and name were sent. The same text serves the row with an explicit
  // null parent and the batch rows where the key is left out.
  const std::string top =
      "{ID:f1 ProjectID: ParentFolderID:<nil> Name:raw Path: Depth:0 "
      "SizeBytes:0 ObjectCount:0 CreatedAt:" +
      kZero + " UpdatedAt:" + kZero + "}";
  // Integers are not rounded: a depth of 1.5 fails the whole call. Problems with single folders in
  // a batch are data, not failures, so the answer listing "a/b: bad name" still gives a record,
  // with that text under Errors.
  Expect({
      {"every field", folder, [](const Client& c) { return Show(c.GetProjectFolder("p1", "f2")); },
       shown},
      {"a top-level folder has no parent",
       R"([{"id": "f1", "name": "raw", "parent_folder_id": null}])",
       [](const Client& c) { return Show(c.GetProjectFolders("p1")); }, "[" + top + "]"},
      {"a fraction for an integer", R"({"depth": 1.5})",
       [](const Client& c) { return Show(c.GetProjectFolderByPath("p1", "raw")); },
       "error: failed to get project folder by path: error decoding response: json: cannot "
       "unmarshal number 1.5 into Go struct field ProjectFolder.depth of type int64"},
      {"contents",
       R"({"folders": [)" + folder + R"(], "files": [{"key": "p1/raw/a.csv", "name": "a.csv",
           "size": 12, "last_modified": "2024-05-01T10:00:00-03:00", "formatted_size": "12 B"}]})",
       [](const Client& c) { return Show(c.GetProjectFolderContents("p1", "raw")); },
       "{Folders:[" + shown +
           "] Files:[{Key:p1/raw/a.csv Name:a.csv Size:12 LastModified:2024-05-01 10:00:00 "
           "-0300 -0300 FormattedSize:12 B}]}"},
      {"batch create",
       R"({"created_folders": [{"id": "f1", "name": "raw"}], "created_count": 1,
           "existing_count": 2, "errors": ["a/b: bad name"]})",
       [](const Client& c) { return Show(c.BatchCreateProjectFolders("p1", {"raw"})); },
       "{CreatedFolders:[" + top + "] CreatedCount:1 ExistingCount:2 Errors:[a/b: bad name]}"},
      {"batch existence check", R"({"existing_folders": [{"id": "f1", "name": "raw"}]})",
       [](const Client& c) { return Show(c.BatchCheckFolderExistence("p1", {"raw"})); },
       "{ExistingFolders:[" + top + "]}"},
  });
}

// The caller learns only whether the call worked, yet an answer of the wrong shape still makes it
// fail.
TEST_F(ProjectRecordsTest, BatchStatisticsAnswerIsCheckedThoughNotReturned) {
  // An entry under "failed" does not turn the call into an error; only the shape of the answer
  // counts, and a list of objects is the right one.
  server_.Answer(200, R"({"successful": 2, "failed": [{"path": "x", "error": "gone"}]})");
  // From the outside in, the braces are the list of updates, one update, and one key with its
  // value.
  auto updated = client_.BatchUpdateFolderStats("p1", {{{"path", "x"}}});
  // The streamed message is evaluated only when the expectation fails, so error() is not reached
  // on a result that holds a value.
  EXPECT_TRUE(updated.has_value()) << updated.error().message();

  // The same entry, now given as a bare object where a list is required.
  server_.Answer(200, R"({"successful": 2, "failed": {"path": "x"}})");
  updated = client_.BatchUpdateFolderStats("p1", {{{"path", "x"}}});
  // Has to be an ASSERT: the next statement reads the error, which exists only if the call failed.
  ASSERT_FALSE(updated.has_value());
  EXPECT_EQ(updated.error().message(),
            "failed to batch update folder stats: error decoding response: json: cannot unmarshal "
            "object into Go struct field BatchUpdateStatsResult.failed of type "
            "[]map[string]interface {}");
}

// Separates the optional fields from the plain ones. A missing finished_at or user prints as
// "<nil>", whereas a missing started_at prints as the zero time, and null meta becomes an empty
// map.
TEST_F(ProjectRecordsTest, UploadSessions) {
  // Values inside meta may be of mixed kinds, so [1, "a"] prints as "[1 a]". The embedded user is
  // decoded as a record of its own, with zero values for keys it lacks. The last row completes a
  // session but wants the update context in its error, because completing is reported as an update
  // of the session.
  Expect({
      {"every field, with its user",
       R"({"id": "s1", "project_id": "p1", "user_id": "u1", "target_path": "raw/day1",
           "bytes_total": 2048, "objects_total": 2, "status": "failed",
           "meta": {"error": "disk full", "files": [1, "a"]},
           "started_at": "2024-05-01T10:00:00+02:00", "finished_at": "2024-05-01T11:00:00.25+02:00",
           "created_at": "2024-05-01T08:00:00Z", "updated_at": "2024-05-01T09:00:00Z",
           "user": {"id": "u1", "email": "a@b.example", "name": "Ann"}})",
       [](const Client& c) { return Show(c.GetProjectUploadSession("p1", "s1")); },
       "{ID:s1 ProjectID:p1 UserID:u1 TargetPath:raw/day1 BytesTotal:2048 ObjectsTotal:2 "
       "Status:failed Meta:map[error:disk full files:[1 a]] StartedAt:2024-05-01 10:00:00 +0200 "
       "+0200 FinishedAt:2024-05-01 11:00:00.25 +0200 +0200 CreatedAt:2024-05-01 08:00:00 +0000 "
       "UTC UpdatedAt:2024-05-01 09:00:00 +0000 UTC User:{ID:u1 Auth0ID: Email:a@b.example "
       "Name:Ann CreatedAt:" +
           kZero + " UpdatedAt:" + kZero + "}}"},
      {"unfinished, without user or meta",
       R"([{"id": "s1", "status": "uploading", "meta": null, "finished_at": null}])",
       [](const Client& c) { return Show(c.GetProjectUploadSessions("p1")); },
       "[{ID:s1 ProjectID: UserID: TargetPath: BytesTotal:0 ObjectsTotal:0 Status:uploading "
       "Meta:map[] StartedAt:" +
           kZero + " FinishedAt:<nil> CreatedAt:" + kZero + " UpdatedAt:" + kZero +
           " User:<nil>}]"},
      {"a user that is not an object", R"({"user": "u1"})",
       [](const Client& c) { return Show(c.CompleteProjectUploadSession("p1", "s1")); },
       "error: failed to update upload session: error decoding response: json: cannot unmarshal "
       "string into Go struct field UploadSession.user of type User"},
  });
}

// The main contrast is between the two ways of reading a browse answer: BrowseProjectS3 takes
// numeric folder ids and keeps credentials and path, while GetProjectS3Browse wants folder records
// with text ids and returns just those. A folder with id 7 therefore passes in the first and fails
// in the second.
TEST_F(ProjectRecordsTest, CredentialsAndStorage) {
  // Serves as a whole body and again as temporary_credentials in the browse answer.
  const std::string credentials =
      R"({"access_key_id": "AK", "secret_access_key": "SK", "session_token": "ST",
          "expiration": "2024-05-01T22:00:00+02:00", "bucket": "b1", "region": "eu-west-1",
          "folder": "raw", "endpoint": "https://s3.example", "key_prefix": "p1/",
          "allowed_prefix": "p1/raw/", "force_path_style": true})";
  // Printed form of `credentials`, expected unchanged whether the record stands alone or is
  // nested.
  const std::string shown =
      "{AccessKeyID:AK SecretAccessKey:SK SessionToken:ST Expiration:2024-05-01 22:00:00 +0200 "
      "+0200 Bucket:b1 Region:eu-west-1 Folder:raw Endpoint:https://s3.example KeyPrefix:p1/ "
      "AllowedPrefix:p1/raw/ ForcePathStyle:true}";
  // One file record, placed in a bare list and in a page.
  const std::string file =
      R"({"key": "p1/raw/a.csv", "name": "a.csv", "size": 12,
          "last_modified": "2024-05-01T10:00:00Z", "formatted_size": "12 B"})";
  const std::string file_shown =
      "{Key:p1/raw/a.csv Name:a.csv Size:12 LastModified:2024-05-01 10:00:00 +0000 UTC "
      "FormattedSize:12 B}";
  // In the page row the totals come from the answer, not from the list: one file is sent along
  // with a total_count of 51, and 51 is what is wanted. The sync row holds an entry under errors
  // and still yields a record. Numbers sent as text are refused, so a size of "12" is an error and
  // not 12.
  Expect({
      {"credentials", credentials,
       [](const Client& c) { return Show(c.GetS3Credentials("p1", 0)); }, shown},
      {"credentials with a text for a flag", R"({"force_path_style": "true"})",
       [](const Client& c) { return Show(c.GetS3Credentials("p1", 0)); },
       "error: failed to get S3 credentials: error decoding response: json: cannot unmarshal "
       "string into Go struct field S3Credentials.force_path_style of type bool"},
      {"browse",
       R"({"folders": [{"id": 7, "key": "p1/raw/", "name": "raw", "size_bytes": 10,
           "object_count": 1, "type": "folder", "source": "s3"}],
           "temporary_credentials": )" +
           credentials + R"(, "path": "raw/"})",
       [](const Client& c) { return Show(c.BrowseProjectS3("p1", "raw/")); },
       "{Folders:[{ID:7 Key:p1/raw/ Name:raw SizeBytes:10 ObjectCount:1 Type:folder Source:s3}] "
       "TemporaryCredentials:" +
           shown + " Path:raw/}"},
      {"browse read as folder records gives the folders alone",
       R"({"folders": [{"id": "f1", "name": "raw"}], "path": "raw/"})",
       [](const Client& c) { return Show(c.GetProjectS3Browse("p1", "raw/")); },
       "[{ID:f1 ProjectID: ParentFolderID:<nil> Name:raw Path: Depth:0 SizeBytes:0 "
       "ObjectCount:0 CreatedAt:" +
           kZero + " UpdatedAt:" + kZero + "}]"},
      {"browse read as folder records refuses numeric folder ids",
       R"({"folders": [{"id": 7, "name": "raw"}], "path": "raw/"})",
       [](const Client& c) { return Show(c.GetProjectS3Browse("p1", "raw/")); },
       "error: failed to browse S3 folders: error decoding response: json: cannot unmarshal "
       "number into Go struct field ProjectFolder.folders.id of type string"},
      {"statistics",
       R"({"total_files": 3, "total_size": 5000000000, "total_folders": 2,
           "formatted_size": "4.7 GB", "last_updated": "2024-05-01T10:00:00-04:00"})",
       [](const Client& c) { return Show(c.GetProjectS3Statistics("p1")); },
       "{TotalFiles:3 TotalSize:5000000000 TotalFolders:2 FormattedSize:4.7 GB "
       "LastUpdated:2024-05-01 10:00:00 -0400 -0400}"},
      {"statistics from the records", R"({"total_files": 1})",
       [](const Client& c) { return Show(c.GetProjectDBStatistics("p1")); },
       "{TotalFiles:1 TotalSize:0 TotalFolders:0 FormattedSize: LastUpdated:" + kZero + "}"},
      {"file records", "[" + file + "]",
       [](const Client& c) { return Show(c.GetProjectDBFiles("p1", "raw")); },
       "[" + file_shown + "]"},
      {"a page of file records",
       R"({"files": [)" + file + R"(], "page": 2, "per_page": 50, "total_count": 51,
           "total_pages": 2})",
       [](const Client& c) { return Show(c.GetProjectDBFilesPaginated("p1", "", 2, 50)); },
       "{Files:[" + file_shown + "] Page:2 PerPage:50 TotalCount:51 TotalPages:2}"},
      {"a file size that is not an integer", R"([{"size": "12"}])",
       [](const Client& c) { return Show(c.GetProjectDBFiles("p1", "")); },
       "error: failed to get database files: error decoding response: json: cannot unmarshal "
       "string into Go struct field FileInfo.size of type int64"},
      {"sync",
       R"({"success": true, "message": "done", "files_added": 3, "files_removed": 1,
           "folders_added": 2, "folders_removed": 0, "errors": ["x: denied"],
           "started_at": "2024-05-01T10:00:00+01:00", "completed_at": "2024-05-01T10:00:05+01:00"})",
       [](const Client& c) { return Show(c.SyncProjectWithS3("p1")); },
       "{Success:true Message:done FilesAdded:3 FilesRemoved:1 FoldersAdded:2 FoldersRemoved:0 "
       "Errors:[x: denied] StartedAt:2024-05-01 10:00:00 +0100 +0100 CompletedAt:2024-05-01 "
       "10:00:05 +0100 +0100}"},
  });
}

TEST_F(ProjectRecordsTest, DownloadZipDoesNotReadTheAnswer) {
  // Not JSON, so the call could not succeed if it decoded the body as the other operations do;
  // success here depends on the status alone.
  server_.Answer(200, "<html>zip on its way</html>");
  auto zipped = client_.CreateDownloadZip("p1", {"raw/a.csv"});
  EXPECT_TRUE(zipped.has_value()) << zipped.error().message();
}

}  // namespace
}  // namespace api
