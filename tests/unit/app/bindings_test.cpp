/*
 * Checks the operations that the page can call by name: which are bound, which need a signed-in
 * user, how arguments are judged and what comes back. BindOperations fills a registry from an App
 * and a ProjectAPI; the tests then read its description or call through it, either directly or
 * over a bridge that answers with a status and a text. The App is never started here, so its
 * operations answer as they do before startup and with nobody signed in. The tests of refused
 * calls point the client at a recording service, which shows whether a request went out.
 */
#include "app/bindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

#include "base/read_file.h"
#include "diskspace/checker.h"
#include "diskspace/service.h"
#include "support/bridge_caller.h"
#include "support/recording_server.h"

namespace app {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Every operation the page may call, with whether it needs a signed-in user, as the program's
// design lists them.
const std::vector<std::pair<std::string, bool>> kAppOperations = {
    {"DeviceLogin", false},
    {"Logout", false},
    {"IsLoggedIn", false},
    {"GetUserProfile", true},
    {"Greet", false},
    {"GetActiveTransferStatus", false},
    {"HasActiveTransfers", false},
    {"ForceClose", false},
    {"MinimizeToTray", false},
    {"SetVersion", false},
    {"GetVersion", false},
    {"GetProjects", true},
    {"CreateProject", true},
    {"CreateProjectWithDetails", true},
    {"GetBucketInfo", true},
    {"GetProjectS3Statistics", true},
    {"GetProjectDBStatistics", true},
    {"GetProjectDBFiles", true},
    {"GetProjectDBFilesPaginated", true},
    {"GetProjectS3Browse", true},
    {"GetS3Credentials", true},
    {"SyncProjectWithS3", true},
    {"GetProjectFolders", true},
    {"GetProjectFoldersByParent", true},
    {"GetProjectRootFolder", true},
    {"GetProjectFoldersByPath", true},
    {"GetProjectFoldersByDepth", true},
    {"GetProjectFolder", true},
    {"GetProjectFolderByPath", true},
    {"GetProjectFolderAncestors", true},
    {"GetProjectFolderDescendants", true},
    {"GetProjectFolderContents", true},
    {"CreateProjectFolder", true},
    {"UpdateProjectFolder", true},
    {"UpdateProjectFolderStatistics", true},
    {"DeleteProjectFolder", true},
    {"GetProjectUploadSessions", true},
    {"GetProjectUploadSessionsByStatus", true},
    {"GetProjectUploadSession", true},
    {"CancelUploadSession", true},
    {"GetProjectUsers", true},
    {"AddUserToProject", true},
    {"UpdateProjectUserRole", true},
    {"RemoveUserFromProject", true},
    {"GetOrganizations", true},
    {"GetOrganization", true},
    {"CreateOrganization", true},
    {"UpdateOrganization", true},
    {"GetOrganizationUsers", true},
    {"AddUserToOrganization", true},
    {"UpdateOrganizationUserRole", true},
    {"RemoveUserFromOrganization", true},
    {"GetPaymentPlans", true},
    {"CreateCheckoutSession", true},
    {"GetPaymentStatus", true},
    {"GetPersonalQuota", true},
    {"GetOrganizationQuota", true},
    {"OpenInBrowser", false},
    {"ListS3Files", true},
    {"ListS3FilesWithCredentials", true},
    {"SyncProjectWithS3Advanced", true},
    {"StartSyncScheduler", true},
    {"ManualSyncAllProjects", true},
    {"StartUpload", true},
    {"StartDownload", true},
    {"StartFolderDownload", true},
    {"CreateDownloadZip", true},
    {"CancelDownloadSession", true},
    {"OpenDirectory", false},
    {"OpenDownloadDirectory", false},
    {"GetDownloadsDirectory", false},
    {"CheckDiskSpace", false},
    {"CanDownloadFile", false},
    {"IsDownloadWithinSafetyMargin", false},
    {"GetDiskSpaceSafetyMargin", false},
    {"CountFilesInDirectory", false},
    {"CheckForUpdates", false},
    {"ApplyUpdate", false},
};

// None of these is guarded in the registry, unlike the operations of the same names on App. The
// order matters, as the test compares whole lists.
const std::vector<std::string> kProjectApiOperations = {
    "GetProjects",
    "CreateProject",
    "CreateProjectWithDetails",
    "GetBucketInfo",
    "GetOrganizations",
    "GetOrganization",
    "CreateOrganization",
    "UpdateOrganization",
    "GetOrganizationUsers",
    "AddUserToOrganization",
    "UpdateOrganizationUserRole",
    "RemoveUserFromOrganization",
    "GetProjectFolders",
    "GetProjectFolder",
    "CreateProjectFolder",
    "UpdateProjectFolder",
    "UpdateProjectFolderStatistics",
    "DeleteProjectFolder",
};

// The page's copy of the calling contract, which its typed bridge module is checked against.
const std::filesystem::path kContract =
    std::filesystem::path(TARNWICK_SOURCE_DIR) / "frontend/src/bridge/contract.json";

// Holds the bound objects and the registry that calls them. The registry is declared last and so
// destroyed first, while the App and the ProjectAPI it was bound to still exist.
class BindingsTest : public ::testing::Test {
 protected:
  // The default address is a loopback port where no service of these tests listens, so tests that
  // use it must stay with operations that need no answer. A derived fixture passes the URL of a
  // service of its own.
  explicit BindingsTest(const std::string& service_url = "http://127.0.0.1:9/base")
      : client(std::make_shared<api::Client>(service_url, std::make_shared<net::HttpClient>())),
        app(client,
            std::make_shared<diskspace::Service>(std::make_shared<diskspace::DefaultChecker>(),
                                                 diskspace::Config{10.0}),
            "v0.0.3"),
        projects(client) {
    // Done in the constructor's body, when the registry and both objects are complete.
    BindOperations(registry, app, projects);
  }

  std::shared_ptr<api::Client> client;
  App app;
  api::projects::ProjectAPI projects;
  shell::Registry registry;
};

TEST_F(BindingsTest, BindsExactlyTheOperationsOfTheDesignWithTheirSignInTest) {
  // The ordered JSON keeps the order of binding, so the comparisons below check the sequence of
  // the operations as well as their names. An operation that is added, dropped or moved has to be
  // changed in the lists above too.
  const ordered_json& described = registry.Describe();
  ASSERT_EQ(described.size(), 2u);
  std::vector<std::pair<std::string, bool>> app_bound;
  for (const auto& [name, operation] : described["App"].items())
    app_bound.emplace_back(name, operation["guarded"].get<bool>());
  std::vector<std::string> projects_bound;
  for (const auto& [name, operation] : described["ProjectAPI"].items()) {
    projects_bound.push_back(name);
    // These calls pass without a sign-in test of their own, so one that became guarded would fail
    // here by name.
    EXPECT_FALSE(operation["guarded"].get<bool>()) << name;
  }
  EXPECT_EQ(app_bound, kAppOperations);
  EXPECT_EQ(projects_bound, kProjectApiOperations);
}

TEST_F(BindingsTest, ThePagesContractIsTheRegistrysDescription) {
  auto text = base::ReadFile(kContract.string());
  // Parsing is told not to throw: a broken file gives a discarded value, which differs from the
  // description, so it ends in the same failure as a missing or outdated one.
  if (!text || ordered_json::parse(*text, nullptr, false) != registry.Describe()) {
    // Leaves the current description in the working directory, ready to be copied, so that nobody
    // has to edit the contract by hand.
    const std::filesystem::path written = std::filesystem::absolute("bound_operations.json");
    std::ofstream(written) << registry.Describe().dump(2) << "\n";
    ADD_FAILURE() << kContract << " differs from the bound operations; if the bindings are right, "
                  << "copy " << written << " over it and bring frontend/src/bridge/operations.ts "
                  << "along";
  }
}

TEST_F(BindingsTest, CallsReachTheObjectsWithTheirArgumentsAndResults) {
  struct Case {
    std::string object;
    std::string operation;
    json args;
    std::string answer;  // the result's JSON, or the rejection text after "error: "
  };
  // The cases share one App and run in this order: GetVersion expects the "v9" that the SetVersion
  // before it stored. An operation without a result answers "null". The guarded ones are refused
  // before they reach the service.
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
      {"App", "ListS3FilesWithCredentials", {"p1", "", "", nullptr}, "error: not logged in"},
      {"App", "GetProjectRootFolder", {"p1"}, "error: not logged in"},
      // Before startup there is no updater.
      {"App", "CheckForUpdates", json::array(),
       R"({"Available":false,"Version":"","ReleaseDate":"0001-01-01T00:00:00Z","ReleaseURL":"",)"
       R"("Changelog":""})"},
      {"App", "ApplyUpdate", json::array(), "error: updater not initialized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object + "." + c.operation);
    // Calls the registry itself, without the bridge, so the error's own message is compared and no
    // status is involved.
    const shell::CallResult result = registry.Call(c.object, c.operation, c.args);
    EXPECT_EQ(result ? result->dump() : "error: " + result.error().error.message(), c.answer);
  }
}

// A service that records what reaches it, so a refused call can be seen to send nothing. It is a
// base so that it is built before the client is pointed at it.
struct RecordingService {
  support::RecordingServer service;
};

class BadInputTest : protected RecordingService, public BindingsTest {
 protected:
  // The base class has already bound the operations when the bridge is given the registry.
  BadInputTest() : BindingsTest(service.url()), bridge(registry) {}

  support::BridgeCaller bridge;
};

// Goes through the reasons for refusal in turn: an unknown object or operation, a wrong number of
// arguments, a wrong type, a number out of range, and an identifier that is empty or made of dots.
// Messages count arguments from 1 and name the parameter, so they are compared in full.
TEST_F(BadInputTest, BadArgumentsAndUnknownNamesAreRefusedAtOnceAndNothingIsSent) {
  struct Case {
    std::string object;
    std::string operation;
    json args;
    std::string error;
  };
  // Some of these operations are guarded, such as StartUpload, and nobody is signed in, yet the
  // complaint is about the arguments: they are checked before the sign-in. "." and ".." are
  // refused as identifiers, though they are texts; parentFolderID may be empty in
  // ProjectAPI.GetProjectFolders but not in App.CreateProjectFolder.
  const std::vector<Case> cases = {
      {"Nope", "GetProjects", json::array(), "unknown object \"Nope\""},
      {"App", "Nope", json::array(), "unknown operation \"App.Nope\""},
      {"App", "StartUpload", {"/home/ann/shoot", "p1"}, "App.StartUpload takes 3 arguments, not 2"},
      {"ProjectAPI",
       "GetOrganizations",
       {"o1"},
       "ProjectAPI.GetOrganizations takes 0 arguments, not 1"},
      {"App",
       "CreateDownloadZip",
       {"p1", "a.txt"},
       "App.CreateDownloadZip: argument 2 (paths) must be a list of texts, not a text"},
      {"App",
       "ListS3FilesWithCredentials",
       {"p1", "", "", "keys"},
       "App.ListS3FilesWithCredentials: argument 4 (credentials) must be an object or null, not a "
       "text"},
      {"App",
       "CanDownloadFile",
       {-1},
       "App.CanDownloadFile: argument 1 (size) must be an integer from 0 to 18446744073709551615, "
       "not the number -1"},
      {"App",
       "GetProjectFoldersByDepth",
       {"p1", -2},
       "App.GetProjectFoldersByDepth: argument 2 (depth) must be an integer from 0 to "
       "9223372036854775807, not the number -2"},
      {"ProjectAPI",
       "UpdateProjectFolderStatistics",
       {"p1", "f1", "12", 3},
       "ProjectAPI.UpdateProjectFolderStatistics: argument 3 (sizeBytes) must be an integer from 0 "
       "to 9223372036854775807, not a text"},
      {"ProjectAPI",
       "GetOrganization",
       {""},
       "ProjectAPI.GetOrganization: argument 1 (organizationID) must be an identifier, not an "
       "empty text"},
      {"ProjectAPI",
       "GetOrganizationUsers",
       {".."},
       "ProjectAPI.GetOrganizationUsers: argument 1 (organizationID) must be an identifier, not "
       "\"..\""},
      {"ProjectAPI",
       "DeleteProjectFolder",
       {"p1", "."},
       "ProjectAPI.DeleteProjectFolder: argument 2 (folderID) must be an identifier, not \".\""},
      {"ProjectAPI",
       "GetProjectFolders",
       {"p1", ".."},
       "ProjectAPI.GetProjectFolders: argument 2 (parentFolderID) must be an identifier or empty, "
       "not \"..\""},
      {"App",
       "GetOrganizationQuota",
       {".."},
       "App.GetOrganizationQuota: argument 1 (organizationID) must be an identifier, not \"..\""},
      {"App",
       "CreateProjectFolder",
       {"p1", "Docs", ""},
       "App.CreateProjectFolder: argument 3 (parentFolderID) must be an identifier, not an empty "
       "text"},
      {"App",
       "GetPaymentStatus",
       {7},
       "App.GetPaymentStatus: argument 1 (checkoutSessionID) must be a text, not the number 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object + "." + c.operation + " " + c.args.dump());
    const support::BridgeCaller::Answer answer = bridge.Call(c.object, c.operation, c.args);
    // 400 marks a call that was refused for its form; an operation that ran into an error answers
    // 500, as the signed-out test below expects.
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.text, c.error);
  }
  EXPECT_EQ(service.Last().count, 0);
  // The same calls with fit arguments do reach the service.
  EXPECT_EQ(bridge.Call("ProjectAPI", "GetOrganization", {"o1"}).status, 200);
  // Shows that the recorder does see requests, without which the count of 0 above would prove
  // nothing.
  EXPECT_EQ(service.Last().count, 1);
  EXPECT_EQ(service.Last().target, "/organizations/o1");
}

// Arguments that every check lets through, made from the operation's description.
json fitArguments(const ordered_json& operation) {
  // Builds the list in the order of the described parameters, one value for each.
  json args = json::array();
  for (const auto& arg : operation["args"]) {
    const std::string kind = arg["kind"];
    // An integer gets the lowest value its range allows. A nullable argument gets null, and a kind
    // not named here gets the text "p1", which suits plain texts and identifiers. A new kind that
    // does not accept a text needs a branch of its own; otherwise its operations would be refused
    // with 400 and the signed-out test would fail.
    if (kind == "integer")
      args.push_back(arg["min"].get<std::int64_t>());
    else if (kind == "boolean")
      args.push_back(true);
    else if (kind == "text[]")
      args.push_back({"a.txt"});
    else if (kind.ends_with("|null"))
      args.push_back(nullptr);
    else if (kind == "id|empty")
      args.push_back("");
    else
      args.push_back("p1");
  }
  return args;
}

// Takes the operations from the registry's description, so a newly bound guarded operation is
// covered without a change here. The arguments have to be fit, because a bad one would be refused
// before the sign-in is looked at.
TEST_F(BadInputTest, SignedOutEveryGuardedOperationSaysNotLoggedInAndSendsNothing) {
  int guarded = 0;
  for (const auto& [name, operation] : registry.Describe()["App"].items()) {
    if (!operation["guarded"].get<bool>())
      continue;
    ++guarded;
    const json args = fitArguments(operation);
    SCOPED_TRACE("App." + name + " " + args.dump());
    const support::BridgeCaller::Answer answer = bridge.Call("App", name, args);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.text, "not logged in");
  }
  // Keeps the loop from passing without having tested anything: it must have met as many guarded
  // operations as the design's list marks.
  EXPECT_EQ(guarded,
            std::ranges::count_if(kAppOperations, [](const auto& op) { return op.second; }));
  // Checked once after the loop, as the count covers all the calls made: a single request that
  // slipped out would show.
  EXPECT_EQ(service.Last().count, 0);
}

}  // namespace
}  // namespace app
