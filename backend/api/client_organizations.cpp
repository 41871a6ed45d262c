/*
 * Turns each organization and membership operation into one HTTP request. The path helpers build
 * on each other, from organization to member list to single member, and each ID is escaped where
 * its segment is added, so the methods pass IDs on as they get them. Operations that expect a
 * record back go through call<T> and return it or an error, while removal goes through exec and
 * returns only a status. The methods do not check their arguments and keep no result.
 */
#include "api/client.h"
#include "api/organizations.h"
#include "net/escape.h"

namespace api {
namespace {

// The ID is escaped before it is joined, so that a slash inside it cannot split it into further
// path segments.
std::string organizationPath(std::string_view organizationID) {
  return "/organizations/" + net::PathEscape(organizationID);
}

std::string membersPath(std::string_view organizationID) {
  return organizationPath(organizationID) + "/organization_users";
}

// Organization "o1" and user "u7" give "/organizations/o1/organization_users/u7". The organization
// part arrives already escaped from membersPath, so only the user ID is escaped here; escaping the
// joined path would escape that part twice.
std::string memberPath(std::string_view organizationID, std::string_view userID) {
  return membersPath(organizationID) + "/" + net::PathEscape(userID);
}

}  // namespace

base::Result<std::vector<Organization>> Client::GetOrganizations() const {
  return call<std::vector<Organization>>("failed to get organizations", "GET", "/organizations");
}

base::Result<Organization> Client::GetOrganization(std::string_view organizationID) const {
  return call<Organization>("failed to get organization", "GET", organizationPath(organizationID));
}

base::Result<Organization> Client::CreateOrganization(std::string_view name,
                                                      std::string_view description) const {
  // The inner braces fill the object nested in the request. Each std::string is spelled out
  // because a string_view does not convert to one implicitly.
  const CreateOrganizationRequest body{{std::string(name), std::string(description)}};
  return call<Organization>("failed to create organization", "POST", "/organizations", body);
}

// Sends a partial update. Since an empty argument is dropped from the body, passing "" keeps the
// field out of the request and cannot be used to clear a description.
base::Result<Organization> Client::UpdateOrganization(std::string_view organizationID,
                                                      std::string_view name,
                                                      std::string_view description,
                                                      std::string_view status) const {
  // Empty texts are left out of the body by the record itself.
  const UpdateOrganizationRequest body{
      {std::string(name), std::string(description), std::string(status)}};
  return call<Organization>("failed to update organization", "PATCH",
                            organizationPath(organizationID), body);
}

base::Result<std::vector<OrganizationUser>> Client::GetOrganizationUsers(
    std::string_view organizationID) const {
  return call<std::vector<OrganizationUser>>("failed to get organization users", "GET",
                                             membersPath(organizationID));
}

base::Result<OrganizationUser> Client::AddUserToOrganization(std::string_view organizationID,
                                                             std::string_view email,
                                                             std::string_view role) const {
  const AddOrganizationUserRequest body{{std::string(email), std::string(role)}};
  return call<OrganizationUser>("failed to add user to organization", "POST",
                                membersPath(organizationID), body);
}

// The path alone says which member is meant; the body carries nothing but the new role.
base::Result<OrganizationUser> Client::UpdateOrganizationUserRole(std::string_view organizationID,
                                                                  std::string_view userID,
                                                                  std::string_view role) const {
  const UpdateOrganizationUserRequest body{{std::string(role)}};
  return call<OrganizationUser>("failed to update organization user role", "PATCH",
                                memberPath(organizationID, userID), body);
}

base::Status Client::RemoveUserFromOrganization(std::string_view organizationID,
                                                std::string_view userID) const {
  return exec("failed to remove user from organization", "DELETE",
              memberPath(organizationID, userID));
}

}  // namespace api
