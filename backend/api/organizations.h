/*
 * Describes organizations, their members and the requests that change them, as plain structs with
 * a JSON mapping for each. The mapping is a base::Record specialization, which pairs every member
 * with its key and marks the ones dropped when empty. Request bodies are built from two structs:
 * an inner one with the fields and an outer one that wraps it under a single key, so both levels
 * need a Record. A member added to a struct has no JSON key until it is also listed in that
 * struct's Record.
 */
#pragma once

#include <optional>
#include <string>

#include "api/users.h"
#include "base/record.h"
#include "base/time.h"

namespace api {

// An organization: a group of people that owns projects and storage together.
struct Organization {
  std::string ID;
  std::string Name;
  std::string Description;
  std::string Status;
  std::string CreatedBy;
  base::Time CreatedAt;
  base::Time UpdatedAt;
};

// One person's membership of an organization.
struct OrganizationUser {
  std::string OrganizationID;
  std::string UserID;
  std::string Role;
  base::Time CreatedAt;
  base::Time UpdatedAt;
  // The type is written api::User because the member is itself called User, and the bare name
  // would change its meaning inside the struct.
  std::optional<api::User> User;  // the member's record, when the service sends it along
};

// The "organization" object of CreateOrganizationRequest.
struct NewOrganizationFields {
  std::string Name;
  std::string Description;
};

// POST /organizations: {"organization": {...}}.
struct CreateOrganizationRequest {
  NewOrganizationFields Organization;
};

// The "organization" object of UpdateOrganizationRequest; empty texts are not sent.
struct OrganizationChanges {
  // An empty text stands for "leave as it is", so these members cannot express clearing a value:
  // setting Description to "" sends no description at all.
  std::string Name;
  std::string Description;
  std::string Status;
};

// PATCH /organizations/{id}: {"organization": {...}}.
struct UpdateOrganizationRequest {
  OrganizationChanges Organization;
};

// The "user" object of AddOrganizationUserRequest.
struct NewOrganizationMember {
  std::string Email;
  std::string Role;
};

// POST /organizations/{id}/organization_users: {"user": {...}}.
struct AddOrganizationUserRequest {
  NewOrganizationMember User;
};

// The "user" object of UpdateOrganizationUserRequest.
struct OrganizationMemberRole {
  std::string Role;
};

// PATCH /organizations/{id}/organization_users/{user}: {"user": {...}}.
struct UpdateOrganizationUserRequest {
  OrganizationMemberRole User;
};

}  // namespace api

// The specializations stand after namespace api is closed because a template of namespace base can
// only be specialized from base or a namespace around it.
template <>
struct base::Record<api::Organization> {
  static constexpr std::string_view kName = "Organization";
  // The name and the two times carry no omit flag, so they are part of the JSON even when unset;
  // the other members vanish when empty.
  static constexpr auto kFields = std::make_tuple(
      base::Field("ID", "id", &api::Organization::ID, base::kOmitEmpty),
      base::Field("Name", "name", &api::Organization::Name),
      base::Field("Description", "description", &api::Organization::Description, base::kOmitEmpty),
      base::Field("Status", "status", &api::Organization::Status, base::kOmitEmpty),
      base::Field("CreatedBy", "created_by", &api::Organization::CreatedBy, base::kOmitEmpty),
      base::Field("CreatedAt", "created_at", &api::Organization::CreatedAt),
      base::Field("UpdatedAt", "updated_at", &api::Organization::UpdatedAt));
};

template <>
struct base::Record<api::OrganizationUser> {
  static constexpr std::string_view kName = "OrganizationUser";
  // An absent User leaves out the whole "user" key, and an empty UserID its own key; the
  // organization id and the role are written even when empty.
  static constexpr auto kFields = std::make_tuple(
      base::Field("OrganizationID", "organization_id", &api::OrganizationUser::OrganizationID),
      base::Field("UserID", "user_id", &api::OrganizationUser::UserID, base::kOmitEmpty),
      base::Field("Role", "role", &api::OrganizationUser::Role),
      base::Field("CreatedAt", "created_at", &api::OrganizationUser::CreatedAt),
      base::Field("UpdatedAt", "updated_at", &api::OrganizationUser::UpdatedAt),
      base::Field("User", "user", &api::OrganizationUser::User, base::kOmitEmpty));
};

template <>
struct base::Record<api::NewOrganizationFields> {
  static constexpr std::string_view kName = "NewOrganizationFields";
  // Only the description may drop out here. A new organization with Name "Lab" and no description
  // becomes {"organization": {"name": "Lab"}}.
  static constexpr auto kFields =
      std::make_tuple(base::Field("Name", "name", &api::NewOrganizationFields::Name),
                      base::Field("Description", "description",
                                  &api::NewOrganizationFields::Description, base::kOmitEmpty));
};

template <>
struct base::Record<api::CreateOrganizationRequest> {
  static constexpr std::string_view kName = "CreateOrganizationRequest";
  static constexpr auto kFields = std::make_tuple(
      base::Field("Organization", "organization", &api::CreateOrganizationRequest::Organization));
};

template <>
struct base::Record<api::OrganizationChanges> {
  static constexpr std::string_view kName = "OrganizationChanges";
  // Unlike in NewOrganizationFields, the name is omitted when empty too, so an update need not
  // repeat it: Status "x" alone gives {"organization": {"status": "x"}}.
  static constexpr auto kFields = std::make_tuple(
      base::Field("Name", "name", &api::OrganizationChanges::Name, base::kOmitEmpty),
      base::Field("Description", "description", &api::OrganizationChanges::Description,
                  base::kOmitEmpty),
      base::Field("Status", "status", &api::OrganizationChanges::Status, base::kOmitEmpty));
};

template <>
struct base::Record<api::UpdateOrganizationRequest> {
  static constexpr std::string_view kName = "UpdateOrganizationRequest";
  static constexpr auto kFields = std::make_tuple(
      base::Field("Organization", "organization", &api::UpdateOrganizationRequest::Organization));
};

template <>
struct base::Record<api::NewOrganizationMember> {
  static constexpr std::string_view kName = "NewOrganizationMember";
  // Neither field has the omit flag, so an empty email or role goes out as an empty text instead
  // of disappearing.
  static constexpr auto kFields =
      std::make_tuple(base::Field("Email", "email", &api::NewOrganizationMember::Email),
                      base::Field("Role", "role", &api::NewOrganizationMember::Role));
};

template <>
struct base::Record<api::AddOrganizationUserRequest> {
  static constexpr std::string_view kName = "AddOrganizationUserRequest";
  static constexpr auto kFields =
      std::make_tuple(base::Field("User", "user", &api::AddOrganizationUserRequest::User));
};

template <>
struct base::Record<api::OrganizationMemberRole> {
  static constexpr std::string_view kName = "OrganizationMemberRole";
  // The role is the only thing this update can change, so it is written even when empty and the
  // "user" object never ends up without it.
  static constexpr auto kFields =
      std::make_tuple(base::Field("Role", "role", &api::OrganizationMemberRole::Role));
};

template <>
struct base::Record<api::UpdateOrganizationUserRequest> {
  static constexpr std::string_view kName = "UpdateOrganizationUserRequest";
  static constexpr auto kFields =
      std::make_tuple(base::Field("User", "user", &api::UpdateOrganizationUserRequest::User));
};
