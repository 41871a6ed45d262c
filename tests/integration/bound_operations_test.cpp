// The page's operations through the HTTP bridge against the devstack, as the page calls them: a
// user signs in through the identity provider, builds an organization and a project with folders,
// members and an upload session, reads everything back in its JSON form, buys storage, lists and
// downloads the project's files and syncs every project.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "api/client.h"
#include "api/upload_sessions.h"
#include "api/users.h"
#include "app/app.h"
#include "app/bindings.h"
#include "base/log.h"
#include "config/config.h"
#include "diskspace/checker.h"
#include "diskspace/service.h"
#include "net/default_client.h"
#include "net/http_client.h"
#include "shell/recording_shell.h"
#include "storage/client.h"
#include "support/bridge_caller.h"
#include "support/devstack_idp.h"
#include "support/devstack_suite.h"
#include "support/expect_ok.h"
#include "support/fault_proxy.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using support::ExpectOk;

// Why `actual` does not match `pattern`, or "" when it does. An object pattern asks for those keys
// with matching values (other keys may be there too); an array pattern for exactly that many
// matching elements; "*" for any value that is not null; anything else for that value.
std::string mismatch(const json& actual, const json& pattern, const std::string& where = "$") {
  // Tested before the kinds of pattern, so "*" works at any depth. It also means that a pattern
  // cannot ask for the literal text "*".
  if (pattern == "*")
    return actual.is_null() ? where + " is null" : "";
  // Walks the keys of the pattern, not those of the actual value, which is why extra keys pass and
  // an empty object pattern accepts any object.
  if (pattern.is_object()) {
    if (!actual.is_object())
      return where + " is not an object: " + actual.dump();
    for (const auto& [key, value] : pattern.items()) {
      // Has to come before the lookup below: on a const json, operator[] with a missing key is
      // undefined behaviour, not an error that could be reported.
      if (!actual.contains(key))
        return where + " has no key \"" + key + "\": " + actual.dump();
      // Each level adds its step to `where`, and the first mismatch ends the search. A null key in
      // the first listed file reads "$.files[0].key is null".
      if (auto inner = mismatch(actual[key], value, where + "." + key); !inner.empty())
        return inner;
    }
    return "";
  }
  if (pattern.is_array()) {
    // Sizes must agree, so json::array() matches only an empty array and json::array({"*", "*"})
    // exactly two elements, neither of them null. The check also keeps actual[i] below within
    // range.
    if (!actual.is_array() || actual.size() != pattern.size())
      return where + " is not an array of " + std::to_string(pattern.size()) + ": " + actual.dump();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (auto inner = mismatch(actual[i], pattern[i], where + "[" + std::to_string(i) + "]");
          !inner.empty())
        return inner;
    }
    return "";
  }
  // A nullptr pattern ends up here and matches only null, the answer of an operation without a
  // result. Numbers compare by value, so 0 also equals 0.0.
  return actual == pattern ? "" : where + " is " + actual.dump() + ", not " + pattern.dump();
}

// One call through the bridge with the answer it should give; expectAll runs a list of them.
struct Case {
  std::string object;
  std::string operation;
  // The positional arguments as a JSON array. Braces around plain values make an array, while
  // braces around pairs that start with a string make an object. Empty braces would give null, so
  // a call without arguments has to say json::array().
  json args;
  json want;  // a pattern for the result (see mismatch), or "error: <text>" for a rejection
};

// One application for the whole suite, signed in once (the identity provider lets a device poll
// every 5 s only); each test works in projects of its own.
class BoundOperationsTest : public support::DevstackSuite {
 protected:
  static void SetUpTestSuite() {
    DevstackSuite::SetUpTestSuite();
    // Held by pointer, so that it is made after the base class has set up the devstack and
    // destroyed at a fixed point in TearDownTestSuite, not at process exit.
    state_ = new State();
    // Before the process's default HTTP client is first used: it reads the extra CA then.
    state_->env.Set(std::string(net::kExtraCaBundleEnv), devstack().Get("TARNWICK_CA_BUNDLE"))
        .Set("AUTH0_DOMAIN", devstack().Get("AUTH0_DOMAIN"))
        .Set("AUTH0_CLIENT_ID", devstack().Get("AUTH0_CLIENT_ID"))
        .Set("HOME", state_->home.path());
    // The service is reached through a proxy, so that a test can make it fail.
    std::smatch parts;
    // Needs a name of its own, because the matches in `parts` point into this string.
    const std::string base = devstack().Get("API_BASE_URL");
    if (!std::regex_match(base, parts, std::regex(R"((http://[^/]+)(.*))")))
      return;
    state_->proxy = std::make_unique<support::FaultProxy>(parts[1]);
    // The application and ProjectAPI share this client, so a fault added to the proxy can reach
    // the calls of both.
    auto client = std::make_shared<api::Client>(state_->proxy->endpoint() + std::string(parts[2]),
                                                std::make_shared<net::HttpClient>());
    state_->app = std::make_unique<app::App>(
        client,
        std::make_shared<diskspace::Service>(std::make_shared<diskspace::DefaultChecker>(),
                                             diskspace::Config{10.0}),
        "dev");
    state_->app->startup(&state_->shell);
    state_->projects = std::make_unique<api::projects::ProjectAPI>(client);
    app::BindOperations(state_->registry, *state_->app, *state_->projects);
    // Made last, so a bridge that is not null tells SetUp that all the steps before it were
    // reached.
    state_->bridge = std::make_unique<support::BridgeCaller>(state_->registry);
  }
  static void TearDownTestSuite() {
    // Null when the setup returned early on an address it could not split.
    if (state_->app)
      state_->app->shutdown(&state_->shell);
    delete state_;
    DevstackSuite::TearDownTestSuite();
  }

  void SetUp() override {
    DevstackSuite::SetUp();
    // A fatal failure in SetUp makes gtest skip the test's body, so with these variables set no
    // test gets as far as a call.
    ASSERT_TRUE(config::Captured().Domain.empty() && config::Captured().ClientID.empty())
        << "run these tests without AUTH0_DOMAIN and AUTH0_CLIENT_ID in the environment";
    ASSERT_TRUE(state_->bridge) << "the service's address was not understood";
  }

  // Signs the application in as the page does (DeviceLogin, the person's approval, the poll), once
  // for the suite; also signs in a service client of the test's own as the same person.
  static void signIn() {
    // Whichever test comes first pays for the sign-in, and later ones return here. An ASSERT in
    // this function only leaves the function itself, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    if (state_->app->IsLoggedIn())
      return;
    const std::string email = "bound@tarnwick.test";
    const support::DevstackIdp idp(devstack());
    const auto code = call("App", "DeviceLogin", json::array());
    ASSERT_EQ(code.status, 200) << code.text;
    // The answer to DeviceLogin is a JSON string, so it is parsed to lose its quotes before it
    // goes to the identity provider.
    auto approved = idp.Approve(json::parse(code.text).get<std::string>(), email);
    ASSERT_TRUE(approved.has_value()) << approved.error().message();
    ASSERT_LT(approved->status, 300) << approved->body;
    // The application notices the approval only at its next poll; at one poll every 5 s, 30 s
    // leaves room for about six.
    ASSERT_TRUE(support::WaitUntil([] { return state_->app->IsLoggedIn(); }, 30s));
    // Goes to the service's own address and not through the proxy, so faults added by a test do
    // not touch it. It carries a token of its own, from a second sign-in below.
    state_->direct = std::make_shared<api::Client>(devstack().Get("API_BASE_URL"),
                                                   std::make_shared<net::HttpClient>());
    auto token = idp.SignIn(email);
    ASSERT_TRUE(token.has_value()) << token.error().message();
    state_->direct->SetAuthToken(*token);
  }

  static support::BridgeCaller::Answer call(const std::string& object, const std::string& operation,
                                            const json& args) {
    return state_->bridge->Call(object, operation, args);
  }

  // Calls and returns the result, failing the test when the call fails.
  static json result(const std::string& object, const std::string& operation, const json& args) {
    const auto answer = call(object, operation, args);
    // EXPECT and not ASSERT, since gtest's fatal assertions cannot be used in a function that
    // returns a value. A failed call returns null, just as a successful operation without a result
    // does; only this check tells the two apart.
    EXPECT_EQ(answer.status, 200) << object << "." << operation << ": " << answer.text;
    return answer.status == 200 ? json::parse(answer.text) : json();
  }

  static void expectAll(const std::vector<Case>& cases) {
    // Runs in list order against one live service, so a case may build on what the cases before it
    // changed. Reordering a list can break it.
    for (const auto& c : cases) {
      // Every failure below is reported from the same few lines; the trace tells which case it
      // was.
      SCOPED_TRACE(c.object + "." + c.operation + " " + c.args.dump());
      const auto answer = call(c.object, c.operation, c.args);
      // A rejection is compared as whole text, with the prefix put back in front of the answer. A
      // string without the prefix, such as "*", is an ordinary pattern.
      if (c.want.is_string() && c.want.get<std::string>().starts_with("error: ")) {
        EXPECT_EQ("error: " + answer.text, c.want.get<std::string>());
        continue;
      }
      // Leaves the rest of the list, whose cases may depend on this one, but not the calling test.
      // A mere mismatch of the result lets the list go on.
      ASSERT_EQ(answer.status, 200) << answer.text;
      EXPECT_EQ(mismatch(json::parse(answer.text), c.want), "");
    }
  }

  // The order of the fields matters, because they are destroyed from last to first: the bridge
  // before the registry it calls, the application before the shell and the proxy it uses, and the
  // temporary home at the very end.
  struct State {
    support::TempDir home;
    support::ScopedEnv env;
    std::unique_ptr<support::FaultProxy> proxy;
    shell::RecordingShell shell;
    std::unique_ptr<app::App> app;
    std::unique_ptr<api::projects::ProjectAPI> projects;
    shell::Registry registry;
    std::unique_ptr<support::BridgeCaller> bridge;
    // Null until signIn has run.
    std::shared_ptr<api::Client> direct;
  };
  static inline State* state_ = nullptr;
};

// Needs an application that nobody has signed in yet, and signIn leaves it signed in for the rest
// of the suite. It therefore has to stay ahead of the other tests; gtest runs them in the order of
// definition unless told to shuffle.
TEST_F(BoundOperationsTest, SignedOutAppRefusesWhileProjectApiGetsTheServicesRefusal) {
  const auto app_answer = call("App", "GetProjects", json::array());
  EXPECT_EQ(app_answer.status, 500);
  EXPECT_EQ(app_answer.text, "not logged in");
  // ProjectAPI does not stop the call as App does: the request goes out, and the 401 in the text
  // is the service's. Only the start is compared, since the service's own wording follows.
  const auto project_answer = call("ProjectAPI", "GetProjects", json::array());
  EXPECT_EQ(project_answer.status, 500);
  EXPECT_TRUE(project_answer.text.starts_with("failed to get projects: API error: 401"))
      << project_answer.text;
}

// Counts the organizations and projects of the shared account exactly, so it has to run before the
// tests below, which add projects to the same account.
TEST_F(BoundOperationsTest, SignedInEveryAreaAnswersInItsJsonForm) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // Made through the service client to have an ID for the role and removal cases, which name the
  // member by ID and not by e-mail.
  const auto member = ExpectOk(
      state_->direct->CreateUser("auth0|bound-member", "bound-member@tarnwick.test", "Bo"));

  // Organizations and their members.
  const json org = result("App", "CreateOrganization", {"Bound Films", "Shoots"});
  const std::string orgID = org.value("id", "");
  ASSERT_FALSE(orgID.empty()) << org.dump();
  // The member is added, promoted and removed in turn, and the two GetOrganizationUsers cases
  // follow along: two entries while the member is in, one afterwards.
  expectAll({
      {"App", "GetOrganizations", json::array(), json::array({{{"id", orgID}}})},
      {"App", "GetOrganization", {orgID}, {{"name", "Bound Films"}, {"description", "Shoots"}}},
      {"App",
       "UpdateOrganization",
       {orgID, "Bound Pictures", "", ""},
       {{"name", "Bound Pictures"}}},
      {"App",
       "AddUserToOrganization",
       {orgID, "bound-member@tarnwick.test", "member"},
       {{"user_id", member.ID}, {"role", "member"}}},
      {"App", "UpdateOrganizationUserRole", {orgID, member.ID, "admin"}, {{"role", "admin"}}},
      {"App", "GetOrganizationUsers", {orgID}, json::array({"*", "*"})},
      {"App", "RemoveUserFromOrganization", {orgID, member.ID}, nullptr},
      {"App", "GetOrganizationUsers", {orgID}, json::array({"*"})},
      {"App",
       "GetOrganization",
       {"no-such-org"},
       "error: failed to get organization: API error: 404 Not Found (404): "
       "{\"error\":\"Organization not found\"}"},
  });

  // Projects, their storage and their records.
  const json project = result("App", "CreateProjectWithDetails",
                              {"Bound Documentary", "2026-01-05", "2026-03-01", "Night",
                               "us-east-1", "https://storage.example.com", orgID});
  const std::string projectID = project.value("id", "");
  ASSERT_FALSE(projectID.empty()) << project.dump();
  // CreateProject has to come before GetProjects, which expects exactly two: this project and the
  // one made just above.
  expectAll({
      {"App",
       "CreateProject",
       {"Bound Personal", "us-east-1", "https://storage.example.com", ""},
       {{"project_name", "Bound Personal"}, {"s3_bucket", "*"}}},
      {"App", "GetProjects", json::array(), json::array({"*", "*"})},
      {"App", "GetBucketInfo", json::array(), {{"existing_projects_by_region", "*"}}},
      {"App", "GetProjectS3Statistics", {projectID}, {{"total_files", 0}}},
      {"App", "GetProjectDBStatistics", {projectID}, {{"total_files", 0}}},
      // Empty lists are arrays, never null.
      {"App", "GetProjectDBFiles", {projectID, ""}, json::array()},
      {"App",
       "GetProjectDBFilesPaginated",
       {projectID, "", 1, 10},
       {{"files", json::array()}, {"page", 1}, {"per_page", 10}}},
      {"App", "GetProjectS3Browse", {projectID, ""}, json::array()},
      {"App", "SyncProjectWithS3", {projectID}, {{"success", true}, {"files_added", 0}}},
      // The storage listing counts an empty folder as a failure.
      {"App",
       "ListS3Files",
       {projectID, "", ""},
       "error: failed to list S3 objects: listing error: no object found"},
  });
  const json credentials = result("App", "GetS3Credentials", {projectID, 3600});
  // The bucket is compared with the one in the project's own record, so the two answers have to
  // agree without the test knowing the name.
  EXPECT_EQ(mismatch(credentials, {{"access_key_id", "*"},
                                   {"secret_access_key", "*"},
                                   {"bucket", project["s3_bucket"]}}),
            "");

  // Folder records, the project's top among them.
  const json day = result("App", "CreateProjectFolder", {projectID, "Day 1", nullptr});
  const std::string dayID = day.value("id", "");
  ASSERT_FALSE(dayID.empty()) << day.dump();
  const json camera = result("App", "CreateProjectFolder", {projectID, "Camera A", dayID});
  const std::string cameraID = camera.value("id", "");
  // Paths and depth come from the creation answers instead of being spelled out. Camera A has Day
  // 1 as its only ancestor, and Day 1 has Camera A as its only descendant. The deletion has to
  // stay behind every case that uses cameraID, and the last case then finds Day 1 alone.
  expectAll({
      {"App",
       "GetProjectRootFolder",
       {"any-project-at-all"},
       {{"id", "root"},
        {"project_id", ""},
        {"name", "Root"},
        {"path", ""},
        {"size_bytes", 0},
        {"object_count", 0}}},
      {"App", "GetProjectFolders", {projectID}, json::array({"*", "*"})},
      {"App", "GetProjectFoldersByParent", {projectID, dayID}, json::array({{{"id", cameraID}}})},
      {"App", "GetProjectFoldersByParent", {projectID, ""}, json::array({{{"id", dayID}}})},
      {"App", "GetProjectFoldersByPath", {projectID, day["path"]}, "*"},
      {"App",
       "GetProjectFoldersByDepth",
       {projectID, camera["depth"]},
       json::array({{{"id", cameraID}}})},
      {"App", "GetProjectFolder", {projectID, cameraID}, {{"parent_folder_id", dayID}}},
      {"App", "GetProjectFolderByPath", {projectID, camera["path"]}, {{"id", cameraID}}},
      {"App", "GetProjectFolderAncestors", {projectID, cameraID}, json::array({{{"id", dayID}}})},
      {"App", "GetProjectFolderDescendants", {projectID, dayID}, json::array({{{"id", cameraID}}})},
      // The service answers this request with the list of folders below the path (the form
      // GetProjectFoldersByPath reads), which is not the contents record asked for.
      {"App",
       "GetProjectFolderContents",
       {projectID, day["path"]},
       "error: failed to get folder contents: error decoding response: json: cannot unmarshal "
       "array into Go value of type FolderContentsResponse"},
      {"App",
       "UpdateProjectFolder",
       {projectID, cameraID, "Camera B", dayID},
       {{"name", "Camera B"}}},
      {"App",
       "UpdateProjectFolderStatistics",
       {projectID, cameraID, 2048, 3},
       {{"size_bytes", 2048}, {"object_count", 3}}},
      {"App", "DeleteProjectFolder", {projectID, cameraID}, nullptr},
      {"ProjectAPI", "GetProjectFolders", {projectID, ""}, json::array({{{"id", dayID}}})},
  });

  // Upload sessions and project members.
  const auto session =
      ExpectOk(state_->direct->CreateProjectUploadSession(projectID, "Day_1", 10, 1, {}));
  // The session was made outside the bridge, so these reads must find a record the application did
  // not create itself. Nothing completes it, hence the empty list for "completed". GetProjectUsers
  // starts out empty too: the person who created the project is not listed, so one entry after the
  // addition is the new member.
  expectAll({
      {"App", "GetProjectUploadSessions", {projectID}, json::array({{{"id", session.ID}}})},
      {"App", "GetProjectUploadSessionsByStatus", {projectID, "completed"}, json::array()},
      {"App", "GetProjectUploadSession", {projectID, session.ID}, {{"target_path", "Day_1"}}},
      {"App", "GetProjectUsers", {projectID}, json::array()},
      {"App",
       "AddUserToProject",
       {projectID, "bound-member@tarnwick.test", "viewer", {"Day_1"}},
       {{"role", "viewer"}, {"allowed_paths", {"Day_1"}}}},
      {"App",
       "UpdateProjectUserRole",
       {projectID, member.ID, "member", json::array()},
       {{"role", "member"}}},
      {"App", "GetProjectUsers", {projectID}, json::array({"*"})},
      {"App", "RemoveUserFromProject", {projectID, member.ID}, nullptr},
  });

  // Plans, checkout and quotas.
  const json plans = result("App", "GetPaymentPlans", json::array());
  // Fatal, because plans[0] is read next.
  ASSERT_TRUE(plans.is_array() && !plans.empty()) << plans.dump();
  const json checkout =
      result("App", "CreateCheckoutSession", {plans[0]["id"], "organization", orgID});
  EXPECT_EQ(mismatch(checkout, {{"session_id", "*"}, {"checkout_url", "*"}}), "");
  // Nobody pays in this test, so the checkout session just created has to be "pending".
  expectAll({
      {"App", "GetPaymentStatus", {checkout.value("session_id", "")}, {{"status", "pending"}}},
      {"App", "GetPersonalQuota", json::array(), {{"quota", "*"}}},
      {"App", "GetOrganizationQuota", {orgID}, {{"quota", "*"}}},
  });
}

TEST_F(BoundOperationsTest, ListingAZipDownloadAndACancelOfAnUnknownSession) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  const json project = result("App", "CreateProject",
                              {"Bound Files", "us-east-1", "https://storage.example.com", ""});
  const std::string projectID = project.value("id", "");
  ASSERT_FALSE(projectID.empty()) << project.dump();
  const json credentials = result("App", "GetS3Credentials", {projectID, 3600});
  // Built from the credentials the application hands out for the project, endpoint included, so
  // the upload also shows that these keys can write to the bucket.
  auto store = ExpectOk(storage::Client::Create(
      {.credentials = {credentials["access_key_id"], credentials["secret_access_key"],
                       credentials.value("session_token", "")},
       .region = credentials["region"],
       .endpoint = credentials["endpoint"]}));
  const std::string bucket = credentials["bucket"];
  // Keys are written below this prefix; an answer without one gives "", and the keys then start at
  // the top of the bucket.
  const std::string prefix = credentials.value("key_prefix", "");
  for (const std::string key : {"notes.txt", "docs/a.txt"}) {
    ExpectOk(store->PutObject(base::Context(), bucket, prefix + key,
                              storage::BodyOf("content of " + key)));
  }

  // The pattern asks for exactly one file: "docs/a.txt" lies under "docs", "notes.txt" does not.
  expectAll({
      {"App",
       "ListS3FilesWithCredentials",
       {projectID, "docs", "", credentials},
       {{"files", json::array({{{"key", "*"}}})}, {"isTruncated", false}}},
      {"App",
       "CancelDownloadSession",
       {"not-the-project", "no-such-session"},
       "error: failed to cancel download: download session no-such-session not found"},
  });

  // The archive is named for the second it was asked for and lands in the downloads folder.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // Asks for a single file and a folder, the latter marked by its trailing slash. A null result
  // does not mean that the archive is finished; that is announced by an event.
  EXPECT_EQ(result("App", "CreateDownloadZip", {projectID, {"notes.txt", "docs/"}}), nullptr);
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // Either event ends the wait, so a failed download shows at once and not after 30 s. The loop
  // below then fails the test with the event's payload.
  ASSERT_TRUE(support::WaitUntil(
      [&] {
        for (const auto& event : state_->shell.Events()) {
          if (event.name == "download:complete" || event.name == "download:error")
            return true;
        }
        return false;
      },
      30s));
  for (const auto& event : state_->shell.Events())
    EXPECT_NE(event.name, "download:error") << event.payload.dump();
  bool named = false;
  // The clock may tick between reading `before` and the naming of the archive, so each second up
  // to `after` is tried: 100 and 102 would give three names. The folder is looked for under the
  // temporary home, which HOME was set to during setup.
  for (auto t = before; t <= after; ++t) {
    named =
        named || std::filesystem::exists(std::filesystem::path(state_->home.path()) / "Downloads" /
                                         ("download_" + std::to_string(t) + ".zip"));
  }
  EXPECT_TRUE(named);
}

TEST_F(BoundOperationsTest, ManualSyncOfEveryProjectAnswersAtOnceAndLogsEachProject) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // The names of both projects come back word for word in the log lines awaited below, so they
  // have to be changed together.
  const json first =
      result("App", "CreateProject", {"Sync One", "us-east-1", "https://storage.example.com", ""});
  const json second =
      result("App", "CreateProject", {"Sync Two", "us-east-1", "https://storage.example.com", ""});

  // Starts before the call, so that lines written early by the sync are not missed, and stays in
  // place until the end of the test.
  base::LogCapture log;
  EXPECT_EQ(result("App", "ManualSyncAllProjects", json::array()), nullptr);
  // Looks for a complete line, not a part of one. The lines are held in one local list, so that
  // begin and end belong to the same list while the sync may still be logging.
  const auto has = [&](const std::string& line) {
    const auto lines = log.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  // The call has already returned, so the outcome can only be seen in the log. The order in which
  // the projects finish does not matter.
  EXPECT_TRUE(support::WaitUntil(
      [&] {
        return has("Successfully manually synced project: Sync One") &&
               has("Successfully manually synced project: Sync Two");
      },
      30s))
      << testing::PrintToString(log.Lines());
  // Needs no wait of its own, since both projects have reported success by now. The ID in the line
  // ties it to the project made by this test.
  EXPECT_TRUE(has("Manual sync for project: Sync One (" + first.value("id", "") + ")"));
  EXPECT_TRUE(has("Manual sync for project: Sync Two (" + second.value("id", "") + ")"));

  // When the project list cannot be had, the call still succeeds; the log says why.
  state_->proxy->Add({.fault = support::FaultProxy::Fault::kAccessDenied,
                      .method = "GET",
                      .target_contains = "/projects",
                      .times = 1});
  // The fault is set for one request only and works because the application's client goes through
  // the proxy. It has to be added after the first sync is done, or that sync could use it up.
  EXPECT_EQ(result("App", "ManualSyncAllProjects", json::array()), nullptr);
  EXPECT_TRUE(support::WaitUntil(
      [&] {
        for (const auto& line : log.Lines()) {
          // Only the start is compared, because the text of the failure follows it. The log still
          // holds the lines of the first sync, but none of those awaited above starts this way.
          if (line.starts_with("Failed to get projects for manual sync: failed to get projects: "))
            return true;
        }
        return false;
      },
      30s))
      << testing::PrintToString(log.Lines());
}

}  // namespace
