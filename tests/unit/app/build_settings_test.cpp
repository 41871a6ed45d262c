/*
 * Checks which source wins when build settings, process environment variables and a .env file
 * disagree. Settings that hold both an API base URL and an environment name are kept; if either is
 * empty, the fallback loads a .env file into the process environment and copies the paired
 * variables back into the settings. Each test creates a ScopedEnv and clears the paired variables
 * first, so that values from the shell running the tests can't decide a result. The process
 * environment is shared state: what one call puts there, the next call reads.
 */
#include "app/build_settings.h"

#include <gtest/gtest.h>

#include "api/config.h"
#include "base/env.h"
#include "build_config.h"
#include "support/scoped_env.h"

namespace app {
namespace {

// Nothing ties this list to the code under test. A newly paired variable has to be added by hand,
// or a value in the developer's shell can change a result.
const char* const kPaired[] = {
    "API_BASE_URL",   "ENVIRONMENT",     "NEXT_PUBLIC_STRIPE_PUBLISHABLE_KEY",
    "AUTH0_DOMAIN",   "AUTH0_CLIENT_ID", "AUTH0_AUDIENCE",
    "QUILLMERE_DEBUG"};

// A clean slate: none of the paired variables set.
void unsetPaired(support::ScopedEnv& env) {
  for (const char* name : kPaired)
    env.Unset(name);
}

// Any one of three signs is enough: the build setting, the variable, or the executable's path. A
// build value of "false" doesn't veto the others, as the second row shows.
TEST(BuildSettingsTest, DebugDecision) {
  support::ScopedEnv env;
  unsetPaired(env);
  struct Case {
    std::string build;
    // No value means the variable is unset, which differs from being set to an empty string.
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
      // The rows share one environment, so without this a row would run with the variable of the
      // row before.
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
  // A copy is changed, so that `release` stays the reference for the comparison below.
  BuildSettings kept = release;
  ApplyBuildSettingsFallback(kept, dir.path() + "/tarnwick",
                             true);  // both set: the .env is not read
  EXPECT_EQ(kept.apiBaseURL, release.apiBaseURL);
  // The fallback would have left "staging" here had it loaded the file, since this variable was
  // unset.
  EXPECT_EQ(base::GetEnv("ENVIRONMENT"), std::nullopt);

  // The release values go in first and replace the user's URL and debug flag. The file loaded next
  // fills only unset variables, so its URL and "staging" find their places taken.
  setBuildTimeEnvVars(release);
  ASSERT_TRUE(LoadSettingsFile(dir.path() + "/.env", true).has_value());
  EXPECT_EQ(base::GetEnvOrEmpty("API_BASE_URL"), "https://api.example/quillmere2");
  EXPECT_EQ(base::GetEnvOrEmpty("ENVIRONMENT"), "production");
  EXPECT_EQ(base::GetEnvOrEmpty("QUILLMERE_DEBUG"), "false");
  EXPECT_EQ(base::GetEnv("AUTH0_DOMAIN"), std::nullopt);  // empty settings leave it alone
  // The user's "true" no longer counts, because setBuildTimeEnvVars has overwritten the variable
  // with "false".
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
  // Only the folder of this path matters: no executable is created there, just the .env file.
  ApplyBuildSettingsFallback(settings, dir.path() + "/tarnwick", false);
  EXPECT_EQ(settings.apiBaseURL, "http://127.0.0.1:4000");
  EXPECT_EQ(settings.auth0Domain, "from-user.invalid");  // the file fills only unset variables
  EXPECT_EQ(settings.auth0ClientID, "abc");
  EXPECT_EQ(settings.environment, "");
  EXPECT_EQ(settings.version, "v0.0.3");  // not paired with a variable

  // A missing file is no error.
  BuildSettings none;
  // No file lies in /sub, so the URL checked next comes from the process environment, where the
  // first fallback left it.
  ApplyBuildSettingsFallback(none, dir.path() + "/sub/tarnwick", false);
  EXPECT_EQ(none.apiBaseURL, "http://127.0.0.1:4000");
}

// A .env in the working directory may come with a downloaded folder: it sets the program's own
// settings and nothing else, and in a build that carries a release key not whom it trusts.
TEST(BuildSettingsTest, ADotEnvFileSetsOnlyTheProgramsOwnSettings) {
  const std::string text =
      "LD_PRELOAD=/tmp/planted.so\nGTK_MODULES=planted\nHTTPS_PROXY=http://127.0.0.1:9\n"
      "SSL_CERT_FILE=/tmp/planted.pem\nAPI_BASE_URL=http://127.0.0.1:4000\nTARNWICK_WORKERS=7\n"
      "TARNWICK_CA_BUNDLE=/tmp/planted-ca.pem\nTARNWICK_RELEASE_API_URL=http://127.0.0.1:9\n";
  const char* const kForeign[] = {"LD_PRELOAD", "GTK_MODULES", "HTTPS_PROXY", "SSL_CERT_FILE"};
  const char* const kTrust[] = {"TARNWICK_CA_BUNDLE", "TARNWICK_RELEASE_API_URL"};
  // Without a release key the file may set the kTrust names too; with one, those two are left out
  // while the ordinary settings still load.
  for (const bool keyed : {false, true}) {
    support::ScopedEnv env;
    unsetPaired(env);
    // The machine may have a real proxy or certificate variable set, which would fail the check
    // that these names stay unset.
    for (const char* name : kForeign)
      env.Unset(name);
    for (const char* name : kTrust)
      env.Unset(name);
    env.Unset("TARNWICK_WORKERS");
    support::TempDir dir;
    ASSERT_TRUE(LoadSettingsFile(dir.WriteFile(".env", text), keyed).has_value());
    for (const char* name : kForeign)
      EXPECT_EQ(base::GetEnv(name), std::nullopt) << name;
    EXPECT_EQ(base::GetEnvOrEmpty("API_BASE_URL"), "http://127.0.0.1:4000");
    EXPECT_EQ(base::GetEnvOrEmpty("TARNWICK_WORKERS"), "7");
    for (const char* name : kTrust)
      EXPECT_EQ(base::GetEnv(name).has_value(), !keyed) << name << (keyed ? " keyed" : " keyless");
  }
}

// A URL that is set wins in any environment. Without one, exactly "production" or "staging"
// selects the hosted address, and other spellings, such as "Production", fall to localhost.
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
    // Both variables are set even when the row's text is empty, so an empty URL must count as
    // none.
    env.Set("API_BASE_URL", c.api_base_url).Set("ENVIRONMENT", c.environment);
    EXPECT_EQ(api::LoadBaseURL(), c.want) << c.environment;
  }
  EXPECT_TRUE(hosted.ends_with("/quillmere2"));
}

}  // namespace
}  // namespace app
