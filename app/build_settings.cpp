/*
 * Gathers the program's settings from compiled constants, the process environment and ".env"
 * files. One table pairs struct members with variable names, and the filter for ".env" names, the
 * fallback and the export all go through it, so an entry added there reaches all three. The
 * environment is the state they share: the fallback loads a file into it and reads the settings
 * back, and the export writes them out again, so the fallback belongs before the export.
 */
#include "app/build_settings.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "app/app.h"
#include "base/dotenv.h"
#include "base/env.h"
#include "base/log.h"
#include "base/text.h"
#include "build_config.h"
#include "net/http_client.h"
#include "updater/updater.h"

namespace app {
namespace {

// The seven settings paired with an environment variable.
std::array<std::pair<std::string BuildSettings::*, const char*>, 7> pairedSettings() {
  return {{
      {&BuildSettings::apiBaseURL, "API_BASE_URL"},
      {&BuildSettings::environment, "ENVIRONMENT"},
      {&BuildSettings::stripeKey, "NEXT_PUBLIC_STRIPE_PUBLISHABLE_KEY"},
      {&BuildSettings::auth0Domain, "AUTH0_DOMAIN"},
      {&BuildSettings::auth0ClientID, "AUTH0_CLIENT_ID"},
      {&BuildSettings::auth0Audience, "AUTH0_AUDIENCE"},
      {&BuildSettings::debugBuild, "QUILLMERE_DEBUG"},
  }};
}

}  // namespace

BuildSettings CompiledBuildSettings() {
  // Filled by position: the values must follow the order of the members in BuildSettings. All
  // eight are strings, so two swapped lines would still compile.
  return BuildSettings{
      std::string(build_config::kApiBaseURL),    std::string(build_config::kEnvironment),
      std::string(build_config::kStripeKey),     std::string(build_config::kAuth0Domain),
      std::string(build_config::kAuth0ClientID), std::string(build_config::kAuth0Audience),
      std::string(build_config::kDebugBuild),    std::string(build_config::kVersion),
  };
}

ReleaseSettings CompiledReleaseSettings() {
  return ReleaseSettings{
      std::string(build_config::kReleaseOwner), std::string(build_config::kReleaseRepo),
      std::string(build_config::kReleasePublicKey), std::string(updater::kGitHubAPI)};
}

ReleaseSettings ApplyReleaseEnvironment(ReleaseSettings compiled) {
  // A variable that is set but empty counts as unset here and leaves the compiled address in
  // place.
  if (std::string url = base::GetEnvOrEmpty(kReleaseApiURLEnv); !url.empty())
    compiled.apiBaseURL = std::move(url);
  if (compiled.publicKey.empty())
    compiled.publicKey = base::GetEnvOrEmpty(kReleasePublicKeyEnv);
  return compiled;
}

bool IsDotEnvSetting(std::string_view name, bool carriesReleaseKey) {
  if (std::ranges::any_of(pairedSettings(),
                          [name](const auto& pair) { return pair.second == name; }))
    return true;
  // The key's variable is accepted whatever carriesReleaseKey says, because
  // ApplyReleaseEnvironment reads it only when the build has no key of its own.
  if (name == App::kWorkersEnv || name == kReleasePublicKeyEnv)
    return true;
  if (name == net::kExtraCaBundleEnv || name == kReleaseApiURLEnv)
    return !carriesReleaseKey;
  return false;
}

base::Status LoadSettingsFile(const std::string& path, bool carriesReleaseKey) {
  // On success the result holds the names the filter refused, which are logged as a warning and do
  // not make the load fail.
  auto left_out = base::LoadDotEnv(path, [carriesReleaseKey](std::string_view name) {
    return IsDotEnvSetting(name, carriesReleaseKey);
  });
  if (!left_out)
    return base::Fail(left_out.error());
  if (!left_out->empty()) {
    base::Log("Warning: {}: ignored {}: not settings of this program", path,
              fmt::join(*left_out, ", "));
  }
  return {};
}

void ApplyBuildSettingsFallback(BuildSettings& settings,
                                const std::optional<std::string>& executable,
                                bool carriesReleaseKey) {
  // Both values must be present to skip the fallback; with only one of them set, all seven paired
  // settings are still taken from the environment.
  if (!settings.apiBaseURL.empty() && !settings.environment.empty())
    return;
  // For "/opt/t/tarnwick" this gives "/opt/t/.env".
  const std::string env_file =
      executable ? (std::filesystem::path(*executable).parent_path() / ".env").string() : ".env";
  // A missing or unreadable file is the normal case.
  (void)LoadSettingsFile(env_file, carriesReleaseKey);
  for (const auto& [member, name] : pairedSettings()) {
    // Assigns unconditionally, so an unset variable leaves the member empty. The version is not in
    // the table and keeps its compiled value.
    settings.*member = base::GetEnvOrEmpty(name);
  }
}

void setBuildTimeEnvVars(const BuildSettings& settings) {
  for (const auto& [member, name] : pairedSettings()) {
    // Exporting an empty value would wipe out one that the user's environment or a ".env" file
    // supplied.
    if (!(settings.*member).empty())
      base::SetEnv(name, settings.*member);
  }
}

bool isDebugBuild(const BuildSettings& settings, const std::optional<std::string>& executable) {
  if (base::ToLowerASCII(settings.debugBuild) == "true")
    return true;
  if (base::GetEnvOrEmpty("QUILLMERE_DEBUG") == "true")
    return true;
  if (!executable)
    return false;
  // Directories are searched as well as the file name: "/src/Build_Debug/tarnwick" is lowered to
  // "/src/build_debug/tarnwick" and matches.
  const std::string path = base::ToLowerASCII(*executable);
  return path.find("debug") != std::string::npos || path.find("_d") != std::string::npos;
}

}  // namespace app
