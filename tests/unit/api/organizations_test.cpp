/*
 * Checks the client's calls for organizations, members, users, payments and quotas: the request
 * that goes out, and the context put in front of a failure. OrganizationOperations is a single
 * table handed to two helpers of the support fixture, one for request shapes and one for error
 * contexts, so a row added there is covered by both tests. The remaining two tests set their own
 * answers on the server and look at decoding, first where the answer does not fit and then where
 * it does.
 */
#include "api/organizations.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/payments.h"
#include "api/quota.h"
#include "api/users.h"
#include "support/endpoint_cases.h"

namespace api {
namespace {

// The ids contain characters that a URL path must escape. Calls get the raw form and expected
// paths the escaped one, so a missing escape shows up as a wrong path. The organization and the
// user have ids of their own, which lets the member paths reveal swapped arguments.
constexpr std::string_view kOrg = support::kAwkwardId;
constexpr std::string_view kOrgEscaped = support::kAwkwardIdEscaped;
constexpr std::string_view kUser = support::kOtherAwkwardId;
constexpr std::string_view kUserEscaped = support::kOtherAwkwardIdEscaped;

using support::Outcome;

// A row holds a name, the call, the HTTP method, the path, the JSON body and the error context;
// calls without a body have an empty string there. Outcome gives results of different types one
// common form, so that they fit in one table. The lambdas capture nothing, since the ids are
// constants at namespace scope.
std::vector<support::EndpointCase> OrganizationOperations() {
  // The views are turned into std::string because + does not join a std::string with a string_view
  // in every language version.
  const std::string org = "/organizations/" + std::string(kOrgEscaped);
  const std::string member = org + "/organization_users/" + std::string(kUserEscaped);
  // The bodies fix which empty arguments are sent. Creating an organization drops an empty
  // description but keeps an empty name, and adding a member keeps an empty role. An update drops
  // the empty ones: with only a status given, the body has status alone. Most bodies sit inside an
  // envelope such as organization, user or payment_session, but CreateUser sends its fields at the
  // top level.
  return {
      {"GetOrganizations", [](const Client& c) { return Outcome(c.GetOrganizations()); }, "GET",
       "/organizations", "", "failed to get organizations"},
      {"GetOrganization", [](const Client& c) { return Outcome(c.GetOrganization(kOrg)); }, "GET",
       org, "", "failed to get organization"},
      {"CreateOrganization",
       [](const Client& c) { return Outcome(c.CreateOrganization("Acme", "")); }, "POST",
       "/organizations", R"({"organization":{"name":"Acme"}})", "failed to create organization"},
      {"CreateOrganization without a name",
       [](const Client& c) { return Outcome(c.CreateOrganization("", "Lab")); }, "POST",
       "/organizations", R"({"organization":{"name":"","description":"Lab"}})",
       "failed to create organization"},
      {"UpdateOrganization with only a status",
       [](const Client& c) { return Outcome(c.UpdateOrganization(kOrg, "", "", "archived")); },
       "PATCH", org, R"({"organization":{"status":"archived"}})", "failed to update organization"},
      {"UpdateOrganization with everything",
       [](const Client& c) { return Outcome(c.UpdateOrganization(kOrg, "Acme", "Lab", "active")); },
       "PATCH", org, R"({"organization":{"name":"Acme","description":"Lab","status":"active"}})",
       "failed to update organization"},
      {"GetOrganizationUsers",
       [](const Client& c) { return Outcome(c.GetOrganizationUsers(kOrg)); }, "GET",
       org + "/organization_users", "", "failed to get organization users"},
      {"AddUserToOrganization",
       [](const Client& c) { return Outcome(c.AddUserToOrganization(kOrg, "a@b.example", "")); },
       "POST", org + "/organization_users", R"({"user":{"email":"a@b.example","role":""}})",
       "failed to add user to organization"},
      {"UpdateOrganizationUserRole",
       [](const Client& c) { return Outcome(c.UpdateOrganizationUserRole(kOrg, kUser, "admin")); },
       "PATCH", member, R"({"user":{"role":"admin"}})", "failed to update organization user role"},
      {"RemoveUserFromOrganization",
       [](const Client& c) { return c.RemoveUserFromOrganization(kOrg, kUser); }, "DELETE", member,
       "", "failed to remove user from organization"},
      {"GetUsers", [](const Client& c) { return Outcome(c.GetUsers()); }, "GET", "/users", "",
       "failed to get users"},
      {"GetUser", [](const Client& c) { return Outcome(c.GetUser(kUser)); }, "GET",
       "/users/" + std::string(kUserEscaped), "", "failed to get user"},
      {"CreateUser with only the identity id",
       [](const Client& c) { return Outcome(c.CreateUser("auth0|42", "", "")); }, "POST", "/users",
       R"({"auth0_id":"auth0|42"})", "failed to create user"},
      {"CreateUser with everything",
       [](const Client& c) { return Outcome(c.CreateUser("auth0|42", "a@b.example", "Ann")); },
       "POST", "/users", R"({"auth0_id":"auth0|42","email":"a@b.example","name":"Ann"})",
       "failed to create user"},
      {"GetPaymentPlans", [](const Client& c) { return Outcome(c.GetPaymentPlans()); }, "GET",
       "/payment/plans", "", "failed to get payment plans"},
      {"CreateCheckoutSession for a person",
       [](const Client& c) { return Outcome(c.CreateCheckoutSession("plan_1", "user", "")); },
       "POST", "/payment/create-checkout-session",
       R"({"payment_session":{"plan_id":"plan_1","account_type":"user"}})",
       "failed to create checkout session"},
      {"CreateCheckoutSession for an organization",
       [](const Client& c) {
         // In a JSON body the id goes out raw, as p/1 x?%, because percent escapes belong to paths
         // alone. For a person the empty id leaves organization_id out.
         return Outcome(c.CreateCheckoutSession("plan_1", "organization", kOrg));
       },
       "POST", "/payment/create-checkout-session",
       R"({"payment_session":{"plan_id":"plan_1","account_type":"organization","organization_id":"p/1 x?%"}})",
       "failed to create checkout session"},
      {"GetPersonalQuota", [](const Client& c) { return Outcome(c.GetPersonalQuota()); }, "GET",
       "/quota/personal", "", "failed to get personal quota"},
      {"GetOrganizationQuota",
       [](const Client& c) { return Outcome(c.GetOrganizationQuota(kOrg)); }, "GET",
       "/quota/organization/" + std::string(kOrgEscaped), "", "failed to get organization quota"},
  };
}

using AccountEndpointsTest = support::ServiceClientTest;

TEST_F(AccountEndpointsTest, SendsEachRequestInItsShape) {
  ExpectRequestShapes(OrganizationOperations());
}

TEST_F(AccountEndpointsTest, WrapsAServiceFailureInTheOperationsContext) {
  ExpectErrorContexts(OrganizationOperations());
}

// The message is built from the outside in: the operation's context, then the decoding step, then
// the JSON error with its key path. The status is 200 in both halves, so it is the body alone that
// makes the call fail.
TEST_F(AccountEndpointsTest, AnAnswerThatDoesNotFitFailsInTheOperationsContext) {
  server_.Answer(200, R"({"quota": {"can_upload": "yes"}})");
  auto quota = client_.GetOrganizationQuota("o1");
  ASSERT_FALSE(quota.has_value());
  EXPECT_EQ(quota.error().message(),
            "failed to get organization quota: error decoding response: json: cannot unmarshal "
            "string into Go struct field QuotaInfo.quota.can_upload of type bool");

  server_.Answer(200, R"({"id": "o1", "name": "Acme"})");  // one record where a list belongs
  auto organizations = client_.GetOrganizations();
  ASSERT_FALSE(organizations.has_value());
  // The mismatch is at the root, so the error names the list type and no field.
  EXPECT_EQ(organizations.error().message(),
            "failed to get organizations: error decoding response: json: cannot unmarshal object "
            "into Go value of type []Organization");
}

TEST_F(AccountEndpointsTest, ReturnsTheDecodedAnswer) {
  server_.Answer(200, R"({"checkout_url": "https://pay.example/c/1", "session_id": "cs_1"})");
  auto checkout = client_.CreateCheckoutSession("plan_1", "user", "");
  ASSERT_TRUE(checkout.has_value()) << checkout.error().message();
  EXPECT_EQ(checkout->CheckoutURL, "https://pay.example/c/1");
  EXPECT_EQ(checkout->SessionID, "cs_1");

  server_.Answer(200, R"([{"organization_id": "o1", "role": "admin", "user": {"id": "u1"}},
                          {"organization_id": "o1", "role": "member"}])");
  auto members = client_.GetOrganizationUsers("o1");
  ASSERT_TRUE(members.has_value()) << members.error().message();
  // Guards the indexing below, since reading past the end of a shorter list would be undefined.
  ASSERT_EQ(members->size(), 2u);
  // Stops the test before the optional is dereferenced. The second member has no user key at all,
  // which must leave its optional empty.
  ASSERT_TRUE((*members)[0].User.has_value());
  EXPECT_EQ((*members)[0].User->ID, "u1");
  EXPECT_EQ((*members)[1].Role, "member");
  EXPECT_FALSE((*members)[1].User.has_value());
}

}  // namespace
}  // namespace api
