/*
 * Checks how ApplyReleaseEnvironment merges two environment variables into the release settings:
 * the address variable replaces the build's address, while the key variable counts only for a
 * build without a key.
 */
#include <gtest/gtest.h>

#include "app/build_settings.h"
#include "support/scoped_env.h"

namespace app {
namespace {

TEST(ReleaseSettingsTest, TheEnvironmentNeverSwapsAKeyTheBuildCarries) {
  support::ScopedEnv env;
  env.Set(kReleasePublicKeyEnv, "ZW52aXJvbm1lbnQncyBrZXkgb2YgMzIgYnl0ZXMhISE=")
      .Set(kReleaseApiURLEnv, "http://127.0.0.1:4103");
  // Both variables are set here, yet only the address changes.
  const ReleaseSettings carried =
      ApplyReleaseEnvironment({"org", "tarnwick", "YnVpbGQncyBrZXk=", "https://api.github.com"});
  EXPECT_EQ(carried.publicKey, "YnVpbGQncyBrZXk=");
  EXPECT_EQ(carried.apiBaseURL, "http://127.0.0.1:4103");
  EXPECT_EQ(carried.owner, "org");

  const ReleaseSettings none = ApplyReleaseEnvironment({"org", "tarnwick", "", "x"});
  EXPECT_EQ(none.publicKey, "ZW52aXJvbm1lbnQncyBrZXkgb2YgMzIgYnl0ZXMhISE=");

  // With both variables unset, the compiled values must come through unchanged.
  env.Unset(kReleasePublicKeyEnv).Unset(kReleaseApiURLEnv);
  const ReleaseSettings plain = ApplyReleaseEnvironment(CompiledReleaseSettings());
  EXPECT_EQ(plain.apiBaseURL, "https://api.github.com");
  EXPECT_EQ(plain.owner, "YOUR_GITHUB_ORG");
  EXPECT_EQ(plain.repo, "tarnwick");
}

}  // namespace
}  // namespace app
