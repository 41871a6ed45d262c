#include "app/build_settings.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <utility>

#include "base/dotenv.h"
#include "base/env.h"
#include "base/text.h"
#include "build_config.h"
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
  if (std::string url = base::GetEnvOrEmpty(kReleaseApiURLEnv); !url.empty())
    compiled.apiBaseURL = std::move(url);
  if (compiled.publicKey.empty())
    compiled.publicKey = base::GetEnvOrEmpty(kReleasePublicKeyEnv);
  return compiled;
}

void ApplyBuildSettingsFallback(BuildSettings& settings,
                                const std::optional<std::string>& executable) {
  if (!settings.apiBaseURL.empty() && !settings.environment.empty())
    return;
  const std::string env_file =
      executable ? (std::filesystem::path(*executable).parent_path() / ".env").string() : ".env";
  (void)base::LoadDotEnv(env_file);  // a missing or unreadable file is the normal case
  for (const auto& [member, name] : pairedSettings()) {
    settings.*member = base::GetEnvOrEmpty(name);
  }
}

void setBuildTimeEnvVars(const BuildSettings& settings) {
  for (const auto& [member, name] : pairedSettings()) {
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
  const std::string path = base::ToLowerASCII(*executable);
  return path.find("debug") != std::string::npos || path.find("_d") != std::string::npos;
}

}  // namespace app
