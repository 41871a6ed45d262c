#include "app/bindings.h"

#include <gtest/gtest.h>

#include "diskspace/checker.h"
#include "diskspace/service.h"

namespace app {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

class BindingsTest : public ::testing::Test {
 protected:
  BindingsTest()
      : client(std::make_shared<api::Client>("http://127.0.0.1:9/base",
                                             std::make_shared<net::HttpClient>())),
        app(client,
            std::make_shared<diskspace::Service>(std::make_shared<diskspace::DefaultChecker>(),
                                                 diskspace::Config{10.0}),
            "v0.0.3"),
        projects(client) {
    BindOperations(registry, app, projects);
  }

  std::shared_ptr<api::Client> client;
  App app;
  api::projects::ProjectAPI projects;
  shell::Registry registry;
};

TEST_F(BindingsTest, BindsTheOperationsOfBothObjectsByTheirNames) {
  const ordered_json want = {
      {"App",
       {"DeviceLogin",
        "Logout",
        "IsLoggedIn",
        "GetUserProfile",
        "Greet",
        "GetActiveTransferStatus",
        "HasActiveTransfers",
        "ForceClose",
        "MinimizeToTray",
        "SetVersion",
        "GetVersion",
        "OpenInBrowser",
        "OpenDirectory",
        "OpenDownloadDirectory",
        "GetDownloadsDirectory",
        "CheckDiskSpace",
        "CanDownloadFile",
        "IsDownloadWithinSafetyMargin",
        "GetDiskSpaceSafetyMargin",
        "CountFilesInDirectory",
        "GetS3Credentials",
        "GetProjectS3Browse",
        "ListS3Files",
        "ListS3FilesWithCredentials",
        "SyncProjectWithS3Advanced",
        "StartSyncScheduler",
        "ManualSyncAllProjects",
        "StartUpload",
        "GetProjectUploadSessions",
        "CancelUploadSession",
        "StartDownload",
        "StartFolderDownload",
        "CreateDownloadZip",
        "CancelDownloadSession",
        "CheckForUpdates",
        "ApplyUpdate"}},
      {"ProjectAPI",
       {"GetProjects", "CreateProject", "CreateProjectWithDetails", "GetBucketInfo",
        "GetOrganizations", "GetOrganization", "CreateOrganization", "UpdateOrganization",
        "GetOrganizationUsers", "AddUserToOrganization", "UpdateOrganizationUserRole",
        "RemoveUserFromOrganization", "GetProjectFolders", "GetProjectFolder",
        "CreateProjectFolder", "UpdateProjectFolder", "UpdateProjectFolderStatistics",
        "DeleteProjectFolder"}},
  };
  EXPECT_EQ(registry.Describe(), want);
}

TEST_F(BindingsTest, CallsReachTheObjectsWithTheirArgumentsAndResults) {
  struct Case {
    std::string object;
    std::string operation;
    json args;
    std::string answer;  // the result's JSON, or the rejection text after "error: "
  };
  const std::vector<Case> cases = {
      {"App", "Greet", {"Ann"}, R"("Hello Ann, It's show time!")"},
      {"App", "SetVersion", {"v9"}, "null"},
      {"App", "GetVersion", json::array(), R"("v9")"},
      {"App", "IsLoggedIn", json::array(), "false"},
      {"App", "GetUserProfile", json::array(), "error: not logged in"},
      {"App", "GetActiveTransferStatus", json::array(),
       R"({"activeDownloads":0,"activeUploads":0})"},
      {"App", "GetDiskSpaceSafetyMargin", json::array(), "10"},
      {"App", "CountFilesInDirectory", {""}, "error: directory path cannot be empty"},
      {"App", "GetS3Credentials", {"p1", 43200}, "error: not logged in"},
      {"App", "GetProjectS3Browse", {"p1", "photos/2024"}, "error: not logged in"},
      {"App", "ListS3FilesWithCredentials", {"p1", "", "", nullptr}, "error: not logged in"},
      {"App",
       "ListS3FilesWithCredentials",
       {"p1", "", "", "keys"},
       "error: App.ListS3FilesWithCredentials: argument 4 must be an object or null, not a text"},
      {"App", "ManualSyncAllProjects", json::array(), "error: not logged in"},
      {"App", "StartUpload", {"/home/ann/shoot", "p1", "trips/2024"}, "error: not logged in"},
      {"App", "GetProjectUploadSessions", {"p1"}, "error: not logged in"},
      {"App", "CancelUploadSession", {"p1", "s1"}, "error: not logged in"},
      {"App", "StartFolderDownload", {"p1", "photos", "/d/photos", 1234}, "error: not logged in"},
      {"App", "CreateDownloadZip", {"p1", {"a.txt", "docs/"}}, "error: not logged in"},
      {"App", "CancelDownloadSession", {"p1", "d1"}, "error: not logged in"},
      // Before startup there is no updater.
      {"App", "CheckForUpdates", json::array(),
       R"({"Available":false,"Version":"","ReleaseDate":"0001-01-01T00:00:00Z","ReleaseURL":"",)"
       R"("Changelog":""})"},
      {"App", "ApplyUpdate", json::array(), "error: updater not initialized"},
      {"App",
       "CreateDownloadZip",
       {"p1", "a.txt"},
       "error: App.CreateDownloadZip: argument 2 must be a list of texts, not a text"},
      {"App",
       "StartUpload",
       {"/home/ann/shoot", "p1"},
       "error: App.StartUpload takes 3 arguments, not 2"},
      {"App",
       "CanDownloadFile",
       {-1},
       "error: App.CanDownloadFile: argument 1 must be an integer from 0 to "
       "18446744073709551615, not the number -1"},
      {"ProjectAPI",
       "UpdateProjectFolderStatistics",
       {"p1", "f1", "12", 3},
       "error: ProjectAPI.UpdateProjectFolderStatistics: argument 3 must be an integer from "
       "-9223372036854775808 to 9223372036854775807, not a text"},
      {"ProjectAPI",
       "GetProjectFolders",
       {"p1"},
       "error: ProjectAPI.GetProjectFolders takes 2 arguments, not 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object + "." + c.operation);
    const shell::CallResult result = registry.Call(c.object, c.operation, c.args);
    EXPECT_EQ(result ? result->dump() : "error: " + result.error().error.message(), c.answer);
  }
}

}  // namespace
}  // namespace app
