#pragma once

#include <optional>
#include <string>

namespace app {

// The eight values a build carries. Empty means this build did not set the value.
struct BuildSettings {
  std::string apiBaseURL;     // API_BASE_URL
  std::string environment;    // ENVIRONMENT
  std::string stripeKey;      // NEXT_PUBLIC_STRIPE_PUBLISHABLE_KEY
  std::string auth0Domain;    // AUTH0_DOMAIN
  std::string auth0ClientID;  // AUTH0_CLIENT_ID
  std::string auth0Audience;  // AUTH0_AUDIENCE
  std::string debugBuild;     // QUILLMERE_DEBUG
  std::string version;        // not paired with a variable
};

// The values compiled into this program.
BuildSettings CompiledBuildSettings();

// The running executable's absolute path; nullopt when it cannot be found.
std::optional<std::string> ExecutablePath();

// For a build that set neither the base URL nor the environment name: loads ".env" beside the
// executable (or in the working directory when the executable is unknown), filling only unset
// variables and ignoring a missing file, then takes the seven paired settings from the
// environment. A build that set both is left as it is.
void ApplyBuildSettingsFallback(BuildSettings& settings,
                                const std::optional<std::string>& executable);

// Exports every non-empty paired setting into the environment, over what the user had there.
void setBuildTimeEnvVars(const BuildSettings& settings);

// Debug mode: a build that says so, QUILLMERE_DEBUG exactly "true", or an executable whose path
// contains "debug" or "_d" in any letter case.
bool isDebugBuild(const BuildSettings& settings, const std::optional<std::string>& executable);

}  // namespace app
