/*
 * Picks the service address from environment variables, which are read again on every call.
 */
#include "api/config.h"

#include "base/env.h"
#include "build_config.h"

namespace api {

std::string LoadBaseURL() {
  // A variable that is set but empty counts as unset, and the search goes on to ENVIRONMENT.
  if (std::string url = base::GetEnvOrEmpty("API_BASE_URL"); !url.empty())
    return url;
  const std::string environment = base::GetEnvOrEmpty("ENVIRONMENT");
  if (environment == "production" || environment == "staging") {
    return std::string(build_config::kDeployApiBaseURL);
  }
  return "http://localhost:3000";
}

}  // namespace api
