#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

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

// Where the self-update finds releases and which key must have signed them.
struct ReleaseSettings {
  std::string owner;       // of the GitHub repository
  std::string repo;        // its name
  std::string publicKey;   // base64 Ed25519 public key; empty: the build carries none
  std::string apiBaseURL;  // the releases API
};

inline constexpr const char* kReleaseApiURLEnv = "TARNWICK_RELEASE_API_URL";
inline constexpr const char* kReleasePublicKeyEnv = "TARNWICK_RELEASE_PUBLIC_KEY";

// The release settings compiled into this program, with GitHub's API.
ReleaseSettings CompiledReleaseSettings();

// `compiled` with the environment applied: TARNWICK_RELEASE_API_URL, when set, names another
// releases API (harmless: what it serves must still pass the key). TARNWICK_RELEASE_PUBLIC_KEY is
// read only when the build carries no key, so the environment can never swap a key a build
// carries; a release build always carries one.
ReleaseSettings ApplyReleaseEnvironment(ReleaseSettings compiled);

// Whether a ".env" file may set the variable `name`: only the program's own settings may, since
// a ".env" in the working directory can arrive with a downloaded folder and must not reach the
// dynamic loader, GTK or the web view's helpers (LD_PRELOAD, GTK_MODULES), the proxy, or anything
// else the program does not read itself. A build that carries a release key takes the extra
// certificate authorities and the releases API from the real environment only: from a planted
// file they would choose whom the program trusts and which releases it is shown.
bool IsDotEnvSetting(std::string_view name, bool carriesReleaseKey);

// Loads the ".env" file `path` with only the variables IsDotEnvSetting accepts, filling those the
// environment does not have yet, and logs the names it left out. Call during start-up only.
base::Status LoadSettingsFile(const std::string& path, bool carriesReleaseKey);

// For a build that set neither the base URL nor the environment name: loads ".env" beside the
// executable (or in the working directory when the executable is unknown) with LoadSettingsFile,
// ignoring a missing file, then takes the seven paired settings from the environment. A build
// that set both is left as it is.
void ApplyBuildSettingsFallback(BuildSettings& settings,
                                const std::optional<std::string>& executable,
                                bool carriesReleaseKey);

// Exports every non-empty paired setting into the environment, over what the user had there.
void setBuildTimeEnvVars(const BuildSettings& settings);

// Debug mode: a build that says so, QUILLMERE_DEBUG exactly "true", or an executable whose path
// contains "debug" or "_d" in any letter case.
bool isDebugBuild(const BuildSettings& settings, const std::optional<std::string>& executable);

}  // namespace app
