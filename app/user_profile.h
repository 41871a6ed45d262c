/*
 * Holds the signed-in user's profile and describes its fields in a base::Record specialization,
 * which ties each member to its JSON key.
 */
#pragma once

#include <string>

#include "base/record.h"

namespace app {

// The signed-in user as the service knows them (GET /user/profile).
struct UserProfile {
  std::string ID;
  std::string Name;
  std::string Email;
  std::string AvatarURL;
};

}  // namespace app

// Stands outside namespace app because a specialization has to be declared in a namespace that
// encloses the primary template.
template <>
struct base::Record<app::UserProfile> {
  static constexpr std::string_view kName = "UserProfile";
  static constexpr auto kFields =
      std::make_tuple(base::Field("ID", "id", &app::UserProfile::ID),
                      base::Field("Name", "name", &app::UserProfile::Name),
                      base::Field("Email", "email", &app::UserProfile::Email),
                      base::Field("AvatarURL", "avatar_url", &app::UserProfile::AvatarURL));
};
