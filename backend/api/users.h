/*
 * Defines the user record that the service returns and the body that creates one, each with its
 * JSON table. Unlike the upload session requests, the create body has no wrapper key, so its
 * Record points straight at the members. ID and the two times exist only in User, so a create
 * request can't supply them.
 */
#pragma once

#include <string>

#include "base/record.h"
#include "base/time.h"

namespace api {

// A person known to the service.
struct User {
  std::string ID;
  std::string Auth0ID;  // the user's identifier at the identity provider
  std::string Email;
  std::string Name;
  base::Time CreatedAt;
  base::Time UpdatedAt;
};

// POST /users (a flat object).
struct CreateUserRequest {
  std::string Auth0ID;
  std::string Email;
  std::string Name;
};

}  // namespace api

template <>
struct base::Record<api::User> {
  static constexpr std::string_view kName = "User";
  static constexpr auto kFields =
      std::make_tuple(base::Field("ID", "id", &api::User::ID, base::kOmitEmpty),
                      base::Field("Auth0ID", "auth0_id", &api::User::Auth0ID, base::kOmitEmpty),
                      base::Field("Email", "email", &api::User::Email, base::kOmitEmpty),
                      base::Field("Name", "name", &api::User::Name, base::kOmitEmpty),
                      base::Field("CreatedAt", "created_at", &api::User::CreatedAt),
                      base::Field("UpdatedAt", "updated_at", &api::User::UpdatedAt));
};

template <>
struct base::Record<api::CreateUserRequest> {
  static constexpr std::string_view kName = "CreateUserRequest";
  // Auth0ID lacks kOmitEmpty here, though it has it in User: an empty identifier isn't marked for
  // omission from a create request, while email and name are.
  static constexpr auto kFields = std::make_tuple(
      base::Field("Auth0ID", "auth0_id", &api::CreateUserRequest::Auth0ID),
      base::Field("Email", "email", &api::CreateUserRequest::Email, base::kOmitEmpty),
      base::Field("Name", "name", &api::CreateUserRequest::Name, base::kOmitEmpty));
};
