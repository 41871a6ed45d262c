// The service client and the page's project object against the devstack's service: a signed-in
// user builds an organization, a project with folders, members and an upload session, buys
// storage, and reads everything back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "api/client.h"
#include "api/files.h"
#include "api/organizations.h"
#include "api/payments.h"
#include "api/projects/projectapi.h"
#include "api/quota.h"
#include "api/users.h"
#include "net/http_client.h"
#include "support/devstack_idp.h"
#include "support/devstack_suite.h"

namespace {

// Each test starts with a new, signed-out client_. signIn puts the token on that client, and a
// ProjectAPI built on it sends with the same token, so the tests can mix calls through either.
// Expected successes are unwrapped with ok; expected refusals are kept as a Result and examined.
class ServiceTest : public support::DevstackSuite {
 protected:
  void SetUp() override {
    // An override replaces the base's SetUp, so it has to be called by hand.
    DevstackSuite::SetUp();
    // Built anew for each test, so a token set in one test cannot carry over into the next.
    client_ = std::make_shared<api::Client>(devstack().Get("API_BASE_URL"),
                                            std::make_shared<net::HttpClient>());
  }

  // Signs `client_` in as `email` through the identity provider's device flow.
  void signIn(const std::string& email) {
    auto token = support::DevstackIdp(devstack()).SignIn(email);
    // A failed ASSERT returns from signIn alone. The token is then not set and the calling test
    // runs on signed out, up to its first ok on a refused call.
    ASSERT_TRUE(token.has_value()) << token.error().message();
    client_->SetAuthToken(*token);
  }

  std::shared_ptr<api::Client> client_;
};

// Unwraps a successful result, or records the failure and throws. The reference points into the
// Result passed in, often a temporary that lives only to the end of the full expression. Callers
// therefore copy with `const auto x = ok(...)` or read a field at once; `const auto&` would
// dangle.
template <class T>
const T& ok(const base::Result<T>& result) {
  // EXPECT and a throw, because ASSERT contains a plain `return;` and does not compile in a
  // function that returns a value. The throw ends the test, which gtest reports as a failure.
  EXPECT_TRUE(result.has_value()) << result.error().message();
  if (!result.has_value())
    throw std::runtime_error(result.error().message());
  return *result;
}

// For calls that give back no value. ASSERT leaves only this function, so unlike the overload
// above a failure here is recorded while the test goes on.
void ok(const base::Status& status) {
  ASSERT_TRUE(status.has_value()) << status.error().message();
}

TEST_F(ServiceTest, SignedOutTheProjectObjectSendsWithoutTokenAndGetsTheServicesRefusal) {
  api::projects::ProjectAPI projects(client_);
  auto listed = projects.GetProjects();
  ASSERT_FALSE(listed.has_value());
  // The status survives the wrapping of the error, so callers can tell a 401 without reading the
  // text.
  EXPECT_EQ(listed.error().http_status(), 401);
  EXPECT_TRUE(listed.error().message().starts_with("failed to get projects: API error: 401"))
      << listed.error().message();
}

TEST_F(ServiceTest, OrganizationProjectFoldersMembersAndUploadSessionRoundTrip) {
  signIn("owner@tarnwick.test");
  api::projects::ProjectAPI projects(client_);

  // A second person, known to the service before they ever sign in.
  const auto member =
      ok(client_->CreateUser("auth0|integration-member", "member@tarnwick.test", "Mia Member"));
  EXPECT_EQ(member.Email, "member@tarnwick.test");

  // Organization and its members.
  const auto org = ok(projects.CreateOrganization("Integration Films", "Shoots and dailies"));
  EXPECT_EQ(org.Name, "Integration Films");
  // Empty name and description mean "leave as it is": only the status changes, and the next line
  // still reads the description given at creation.
  EXPECT_EQ(ok(client_->UpdateOrganization(org.ID, "", "", "inactive")).Status, "inactive");
  EXPECT_EQ(ok(client_->GetOrganization(org.ID)).Description, "Shoots and dailies");
  const auto joined = ok(projects.AddUserToOrganization(org.ID, "member@tarnwick.test", "member"));
  EXPECT_EQ(joined.Role, "member");
  // Adding goes by email, but changing the role and removing go by user ID, which is why the
  // answer of CreateUser is kept.
  EXPECT_EQ(ok(projects.UpdateOrganizationUserRole(org.ID, member.ID, "billing")).Role, "billing");
  const auto people = ok(projects.GetOrganizationUsers(org.ID));
  // The creator counts as a member without being added: owner plus Mia makes two, and one is left
  // after the removal below.
  ASSERT_EQ(people.size(), 2u);
  EXPECT_TRUE(std::ranges::any_of(people, [&](const api::OrganizationUser& u) {
    return u.UserID == member.ID && u.User && u.User->Email == "member@tarnwick.test";
  }));
  // This ends the organization membership only. The same person is added to the project further
  // down, which does not ask for membership in the organization.
  ok(projects.RemoveUserFromOrganization(org.ID, member.ID));
  EXPECT_EQ(ok(projects.GetOrganizationUsers(org.ID)).size(), 1u);

  // A project in the organization: whatever endpoint is asked for, storage is the local one.
  const auto project = ok(projects.CreateProjectWithDetails(
      "Harbour Documentary", "2026-01-05", "2026-03-01", "Night shoots", "us-east-1",
      "https://storage.example.com", org.ID));
  EXPECT_EQ(project.ProjectName, "Harbour Documentary");
  EXPECT_EQ(project.OrganizationID, org.ID);
  EXPECT_FALSE(project.S3Bucket.empty());
  // Only the start is compared, as the port of the local storage is not fixed here.
  EXPECT_TRUE(project.S3Endpoint.starts_with("http://127.0.0.1:")) << project.S3Endpoint;
  const auto listed = ok(projects.GetProjects());
  // Looks for the ID instead of counting, so other projects in the list do not matter.
  EXPECT_TRUE(
      std::ranges::any_of(listed, [&](const api::Project& p) { return p.ID == project.ID; }));
  const auto buckets = ok(projects.GetBucketInfo());
  ASSERT_FALSE(buckets.ExistingProjectsByRegion.empty());
  EXPECT_EQ(buckets.ExistingProjectsByRegion.front().Region, "us-east-1");

  // Folders: a top-level one, a child, lookups by id, path, parent, depth and kinship.
  const auto day = ok(projects.CreateProjectFolder(project.ID, "Day 1", ""));
  EXPECT_FALSE(day.ParentFolderID.has_value());
  const auto camera = ok(projects.CreateProjectFolder(project.ID, "Camera A", day.ID));
  ASSERT_TRUE(camera.ParentFolderID.has_value());
  EXPECT_EQ(*camera.ParentFolderID, day.ID);
  EXPECT_EQ(camera.Depth, day.Depth + 1);
  EXPECT_EQ(ok(projects.GetProjectFolder(project.ID, camera.ID)).Path, camera.Path);
  EXPECT_EQ(ok(client_->GetProjectFolderByPath(project.ID, camera.Path)).ID, camera.ID);
  // With a parent ID the answer holds that folder's direct children.
  const auto children = ok(projects.GetProjectFolders(project.ID, day.ID));
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].ID, camera.ID);
  // In a lookup an empty parent does not mean top level, as it does on creation: it gives every
  // folder of the project, here Day 1 and Camera A.
  EXPECT_EQ(ok(projects.GetProjectFolders(project.ID, "")).size(), 2u);
  EXPECT_EQ(ok(client_->GetProjectFoldersByDepth(project.ID, camera.Depth)).size(), 1u);
  EXPECT_EQ(ok(client_->GetProjectFolderAncestors(project.ID, camera.ID)).front().ID, day.ID);
  EXPECT_EQ(ok(client_->GetProjectFolderDescendants(project.ID, day.ID)).front().ID, camera.ID);
  const auto counted = ok(projects.UpdateProjectFolderStatistics(project.ID, camera.ID, 0, 0));
  EXPECT_EQ(counted.SizeBytes, 0);
  // The parent is sent along with the new name, so the folder stays under Day 1.
  const auto renamed = ok(projects.UpdateProjectFolder(project.ID, camera.ID, "Camera B", day.ID));
  EXPECT_EQ(renamed.Name, "Camera B");
  // The dot separates levels, and missing parents are created too: "Day_2.Sound" makes Day_2 and
  // Sound below it, hence a count of two.
  const auto batch = ok(client_->BatchCreateProjectFolders(project.ID, {"Day_2.Sound"}));
  EXPECT_EQ(batch.CreatedCount, 2);
  // Day_2 is there only because it was made as a parent above; Nowhere is not, so one of the two
  // names is found.
  EXPECT_EQ(ok(client_->BatchCheckFolderExistence(project.ID, {"Day_2", "Nowhere"}))
                .ExistingFolders.size(),
            1u);
  ok(projects.DeleteProjectFolder(project.ID, renamed.ID));
  auto gone = client_->GetProjectFolder(project.ID, renamed.ID);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().http_status(), 404);

  // Project members.
  const auto viewer =
      ok(client_->AddUserToProject(project.ID, "member@tarnwick.test", "viewer", {"Day_1"}));
  EXPECT_EQ(viewer.AllowedPaths, std::vector<std::string>{"Day_1"});
  // The empty list replaces the earlier {"Day_1"}; it does not mean "unchanged", as empty strings
  // do when an organization is updated.
  const auto promoted = ok(client_->UpdateProjectUserRole(project.ID, member.ID, "member", {}));
  EXPECT_EQ(promoted.Role, "member");
  EXPECT_TRUE(promoted.AllowedPaths.empty());
  // The project's creator is not listed here, unlike in the organization, so Mia is the only entry
  // and removing her empties the list.
  EXPECT_EQ(ok(client_->GetProjectUsers(project.ID)).size(), 1u);
  ok(client_->RemoveUserFromProject(project.ID, member.ID));
  EXPECT_TRUE(ok(client_->GetProjectUsers(project.ID)).empty());

  // An upload session from start to completion.
  const auto session = ok(client_->CreateProjectUploadSession(
      project.ID, "Day_1", 1024, 2, api::KeyedTable{{"client", "integration"}}));
  EXPECT_EQ(session.BytesTotal, 1024);
  EXPECT_EQ(session.Meta.at("client"), "integration");
  EXPECT_EQ(ok(client_->GetProjectUploadSession(project.ID, session.ID)).TargetPath, "Day_1");
  // No file is sent in between: the call alone moves the session to completed and sets FinishedAt.
  const auto done = ok(client_->CompleteProjectUploadSession(project.ID, session.ID));
  EXPECT_EQ(done.Status, "completed");
  EXPECT_TRUE(done.FinishedAt.has_value());
  const auto completed = ok(client_->GetProjectUploadSessionsByStatus(project.ID, "completed"));
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].ID, session.ID);

  // Storage credentials for the project, good for the hour asked.
  const auto before = std::chrono::system_clock::now();
  const auto credentials = ok(client_->GetS3Credentials(project.ID, 3600));
  EXPECT_FALSE(credentials.AccessKeyID.empty());
  EXPECT_FALSE(credentials.SecretAccessKey.empty());
  EXPECT_EQ(credentials.Bucket, project.S3Bucket);
  EXPECT_EQ(credentials.Endpoint, project.S3Endpoint);
  const auto lifetime = credentials.Expiration.Sys() - before;
  EXPECT_GT(lifetime, std::chrono::minutes(55));
  EXPECT_LT(lifetime, std::chrono::minutes(65));

  // Reconciling with an empty prefix in storage finds nothing to add.
  const auto synced = ok(client_->SyncProjectWithS3(project.ID));
  EXPECT_TRUE(synced.Success);
  EXPECT_EQ(synced.FilesAdded, 0);
  // The completed session above added no files either, so the total is still zero.
  EXPECT_EQ(ok(client_->GetProjectDBStatistics(project.ID)).TotalFiles, 0);
}

TEST_F(ServiceTest, CheckoutIsPendingUntilPaidAndThenRaisesThePersonalQuota) {
  signIn("buyer@tarnwick.test");
  const auto plans = ok(client_->GetPaymentPlans());
  ASSERT_FALSE(plans.empty());
  // Has to be read before the payment, as it is what the quota is compared with afterwards.
  const auto before = ok(client_->GetPersonalQuota());

  const auto checkout = ok(client_->CreateCheckoutSession(plans.front().ID, "user", ""));
  EXPECT_EQ(ok(client_->GetPaymentStatus(checkout.SessionID)).Status, "pending");

  // The person presses "Pay" on the hosted page.
  net::HttpClient browser;
  // Sent by a plain HTTP client, without the signed-in client's token, as the checkout URL is all
  // a browser would have.
  auto paid = browser.Do(base::Context(), {"POST", checkout.CheckoutURL, {}, ""});
  ASSERT_TRUE(paid.has_value()) << paid.error().message();
  // A Result with a value only says that an answer came; whether the payment was accepted is in
  // the status.
  ASSERT_EQ(paid->status, 200) << paid->body;

  // Read once, without waiting, so the payment has to be recorded by the time the POST is
  // answered.
  EXPECT_EQ(ok(client_->GetPaymentStatus(checkout.SessionID)).Status, "succeeded");
  const auto after = ok(client_->GetPersonalQuota());
  // The amount depends on whichever plan is first in the list, so the check is for a change from
  // the earlier figure.
  EXPECT_NE(after.Quota.Purchased, before.Quota.Purchased);
  EXPECT_TRUE(after.Quota.CanUpload);

  const auto org = ok(client_->CreateOrganization("Buyer Org", ""));
  const auto org_quota = ok(client_->GetOrganizationQuota(org.ID));
  // The purchase was for the user, yet a new organization's quota has its Purchased field filled
  // in as well.
  EXPECT_FALSE(org_quota.Quota.Purchased.empty());
}

}  // namespace
