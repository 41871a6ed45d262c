#include "app/build_settings.h"

#include <gtest/gtest.h>

#include "api/config.h"
#include "base/dotenv.h"
#include "base/env.h"
#include "build_config.h"
#include "support/scoped_env.h"

namespace app {
namespace {

const char* const kPaired[] = {
    "API_BASE_URL",   "ENVIRONMENT",     "NEXT_PUBLIC_STRIPE_PUBLISHABLE_KEY",
    "AUTH0_DOMAIN",   "AUTH0_CLIENT_ID", "AUTH0_AUDIENCE",
    "QUILLMERE_DEBUG"};

// A clean slate: none of the paired variables set.
void unsetPaired(support::ScopedEnv& env) {
  for (const char* name : kPaired)
    env.Unset(name);
}

TEST(BuildSettingsTest, DebugDecision) {
  support::ScopedEnv env;
  unsetPaired(env);
  struct Case {
    std::string build;
    std::optional<std::string> env_value;
    std::optional<std::string> executable;
    bool want;
  } cases[] = {
      {"TRUE", std::nullopt, "/usr/bin/tarnwick", true},
      {"false", "true", "/usr/bin/tarnwick", true},
      {"", "True", "/usr/bin/tarnwick", false},               // the variable is compared exactly
      {"", std::nullopt, "/home/jo_doe/bin/tarnwick", true},  // "_d" anywhere, even in a folder
      {"", std::nullopt, "/opt/DeBuG/tarnwick", true},
      {"", std::nullopt, "/usr/bin/tarnwick", false},
      {"", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    if (c.env_value) {
      env.Set("QUILLMERE_DEBUG", *c.env_value);
    } else {
      env.Unset("QUILLMERE_DEBUG");
    }
    BuildSettings settings;
    settings.debugBuild = c.build;
    EXPECT_EQ(isDebugBuild(settings, c.executable), c.want)
        << c.build << " " << c.executable.value_or("<none>");
  }
}

TEST(BuildSettingsTest, AReleaseBuildWinsOverTheUsersEnvironmentAndDotEnv) {
  support::ScopedEnv env;
  unsetPaired(env);
  env.Set("API_BASE_URL", "http://user.invalid").Set("QUILLMERE_DEBUG", "true");
  support::TempDir dir;
  dir.WriteFile(".env", "API_BASE_URL=http://dotenv.invalid\nENVIRONMENT=staging\n");

  BuildSettings release;
  release.apiBaseURL = "https://api.example/quillmere2";
  release.environment = "production";
  release.debugBuild = "false";
  BuildSettings kept = release;
  ApplyBuildSettingsFallback(kept, dir.path() + "/tarnwick");  // both set: the .env is not read
  EXPECT_EQ(kept.apiBaseURL, release.apiBaseURL);
  EXPECT_EQ(base::GetEnv("ENVIRONMENT"), std::nullopt);

  setBuildTimeEnvVars(release);
  ASSERT_TRUE(base::LoadDotEnv(dir.path() + "/.env").has_value());
  EXPECT_EQ(base::GetEnvOrEmpty("API_BASE_URL"), "https://api.example/quillmere2");
  EXPECT_EQ(base::GetEnvOrEmpty("ENVIRONMENT"), "production");
  EXPECT_EQ(base::GetEnvOrEmpty("QUILLMERE_DEBUG"), "false");
  EXPECT_EQ(base::GetEnv("AUTH0_DOMAIN"), std::nullopt);  // empty settings leave it alone
  EXPECT_FALSE(isDebugBuild(release, "/usr/bin/tarnwick"));
}

TEST(BuildSettingsTest, ABuildWithoutSettingsReadsTheEnvFileBesideTheExecutable) {
  support::ScopedEnv env;
  unsetPaired(env);
  env.Set("AUTH0_DOMAIN", "from-user.invalid");
  support::TempDir dir;
  dir.WriteFile(".env",
                "API_BASE_URL=http://127.0.0.1:4000\nAUTH0_DOMAIN=from-file.invalid\n"
                "AUTH0_CLIENT_ID=abc\n");
  BuildSettings settings;
  settings.apiBaseURL = "http://ignored";  // only one of the two set: the fallback applies
  settings.version = "v0.0.3";
  ApplyBuildSettingsFallback(settings, dir.path() + "/tarnwick");
  EXPECT_EQ(settings.apiBaseURL, "http://127.0.0.1:4000");
  EXPECT_EQ(settings.auth0Domain, "from-user.invalid");  // the file fills only unset variables
  EXPECT_EQ(settings.auth0ClientID, "abc");
  EXPECT_EQ(settings.environment, "");
  EXPECT_EQ(settings.version, "v0.0.3");  // not paired with a variable

  // A missing file is no error.
  BuildSettings none;
  ApplyBuildSettingsFallback(none, dir.path() + "/sub/tarnwick");
  EXPECT_EQ(none.apiBaseURL, "http://127.0.0.1:4000");
}

TEST(BuildSettingsTest, BaseURLRule) {
  support::ScopedEnv env;
  unsetPaired(env);
  const std::string hosted(build_config::kDeployApiBaseURL);
  struct Case {
    std::string api_base_url;
    std::string environment;
    std::string want;
  } cases[] = {
      {"http://127.0.0.1:4000/x", "production", "http://127.0.0.1:4000/x"},
      {"", "production", hosted},
      {"", "staging", hosted},
      {"", "Production", "http://localhost:3000"},
      {"", "", "http://localhost:3000"},
  };
  for (const auto& c : cases) {
    env.Set("API_BASE_URL", c.api_base_url).Set("ENVIRONMENT", c.environment);
    EXPECT_EQ(api::LoadBaseURL(), c.want) << c.environment;
  }
  EXPECT_TRUE(hosted.ends_with("/quillmere2"));
}

}  // namespace
}  // namespace app
