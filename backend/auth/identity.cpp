/*
 * Picks the domain and the client ID separately, so without a loaded configuration one may come
 * from the captured values and the other from the environment.
 */
#include "auth/identity.h"

#include "base/env.h"

namespace auth {
namespace {

std::string pick(const std::optional<config::Config>& loaded,
                 std::string config::AuthConfig::*field, const std::string& captured,
                 const char* env) {
  // Returns even an empty setting, so a loaded configuration hides the later sources completely.
  if (loaded)
    return (*loaded).Auth.*field;
  if (!captured.empty())
    return captured;
  return base::GetEnvOrEmpty(env);
}

}  // namespace

Identity ResolveIdentity(const std::optional<config::Config>& loaded,
                         const config::CapturedIdentity& captured) {
  return Identity{
      pick(loaded, &config::AuthConfig::Domain, captured.Domain, "AUTH0_DOMAIN"),
      pick(loaded, &config::AuthConfig::ClientID, captured.ClientID, "AUTH0_CLIENT_ID"),
  };
}

Identity CurrentIdentity() {
  return ResolveIdentity(config::Loaded(), config::Captured());
}

}  // namespace auth
