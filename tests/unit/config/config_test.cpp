/*
 * Checks how a Loader picks, expands, parses and holds one configuration. Mode "development" reads
 * the packed development file and expands its environment references, while the other modes tried
 * read the packed release file; without a packed file, the config folder under the given directory
 * is tried. A successful load is held and returned by later loads whatever their mode, and a
 * failed one leaves nothing held. The last two tests use the process-wide functions and the files
 * packed in the program.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "support/scoped_env.h"

namespace config {
namespace {

// Uses both spellings of a reference, ${NAME} and $NAME, so that one load covers the two.
constexpr std::string_view kDevelopment = R"({
  "auth": {"domain": "${AUTH0_DOMAIN}", "clientId": "$AUTH0_CLIENT_ID", "audience": "${AUTH0_AUDIENCE}"},
  "debug": true
})";
// The literal domain id.example shows in the tests below that this file was the one read.
constexpr std::string_view kRelease =
    R"({"auth": {"domain": "id.example", "clientId": "c1", "audience": "c1"}, "debug": true})";

TEST(ConfigTest, DevelopmentModeExpandsTheEnvironmentAndLoadsOnce) {
  support::ScopedEnv env;
  env.Unset("AUTH0_DOMAIN").Set("AUTH0_CLIENT_ID", "client-42").Set("AUTH0_AUDIENCE", "aud");
  const base::PackedFile files[] = {{"embedded/config.development.json", kDevelopment},
                                    {"embedded/config.json", kRelease}};
  // The directory does not exist, so the result can come only from the packed files.
  Loader loader(files, "/nonexistent");
  auto first = loader.Load("development");
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(first->Auth.Domain, "");  // unset: the sign-in reports the domain as not configured
  EXPECT_EQ(first->Auth.ClientID, "client-42");
  EXPECT_EQ(first->Auth.Audience, "aud");
  EXPECT_TRUE(first->Debug);

  // Loaded once: another mode gets the same configuration back.
  auto second = loader.Load("production");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->Auth.ClientID, "client-42");
}

TEST(ConfigTest, AnyOtherModeReadsTheReleaseFile) {
  const base::PackedFile files[] = {{"embedded/config.development.json", kDevelopment},
                                    {"embedded/config.json", kRelease}};
  // The mode is matched exactly: "Development" with a capital and the empty mode both get the
  // release file.
  for (const char* mode : {"production", "Development", ""}) {
    Loader loader(files, "/nonexistent");
    EXPECT_EQ(loader.Load(mode).value().Auth.Domain, "id.example") << mode;
  }
}

TEST(ConfigTest, FallsBackToTheConfigFolderOfTheWorkingDirectory) {
  support::TempDir dir;
  dir.WriteFile("config/config.json", std::string(kRelease));
  base::LogCapture log;
  // Without packed files the embedded read fails, is logged, and the loader goes on to
  // config/config.json under the directory.
  Loader loader({}, dir.path());
  auto loaded = loader.Load("production");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(loaded->Auth.Domain, "id.example");
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_EQ(log.Lines()[0],
            "Failed to read embedded config: open embedded/config.json: file does not exist");

  // With both sources absent, the error returned is that of the second read, the file on disk.
  Loader nowhere({}, dir.path() + "/missing");
  auto failed = nowhere.Load("development");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().message().starts_with("failed to read config file: "))
      << failed.error().message();
}

TEST(ConfigTest, InvalidTextIsRefusedAndNotHeld) {
  support::TempDir dir;
  // A value of the wrong type, such as "yes" for a boolean or 5 for a string, is refused just like
  // malformed JSON.
  for (const char* bad : {"{not json", R"({"debug": "yes"})", R"({"auth": {"domain": 5}})"}) {
    const base::PackedFile files[] = {{"embedded/config.json", bad}};
    Loader loader(files, dir.path());
    auto failed = loader.Load("production");
    ASSERT_FALSE(failed.has_value()) << bad;
    EXPECT_TRUE(failed.error().message().starts_with("failed to parse config: ")) << bad;
  }
  // A failed load keeps nothing: a later load reads again.
  dir.WriteFile("config/config.json", std::string(kRelease));
  // Only a broken development file is packed, so the production load finds no packed release file
  // and takes the one just written to disk.
  const base::PackedFile broken[] = {{"embedded/config.development.json", "{"}};
  Loader loader(broken, dir.path());
  EXPECT_FALSE(loader.Load("development").has_value());
  EXPECT_FALSE(loader.Loaded().has_value());
  EXPECT_EQ(loader.Load("production").value().Auth.Domain, "id.example");
  EXPECT_EQ(loader.Loaded().value().Auth.Domain, "id.example");
}

TEST(ConfigTest, TheProcessKeepsWhatItLoaded) {
  // Holds only while nothing in this process has loaded a configuration yet, because the held one
  // is shared by the whole process.
  EXPECT_FALSE(Loaded().has_value());
  auto loaded = Load("production");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  ASSERT_TRUE(Loaded().has_value());
  EXPECT_EQ(Loaded()->Auth.Domain, loaded->Auth.Domain);
  EXPECT_EQ(Loaded()->Auth.ClientID, loaded->Auth.ClientID);
}

TEST(ConfigTest, ThePackedFilesAreInTheProgram) {
  auto development = base::FindPackedFile(EmbeddedFiles(), "embedded/config.development.json");
  ASSERT_TRUE(development.has_value());
  // The packed text still has the reference in it, so expansion belongs to loading and not to
  // packing.
  EXPECT_NE(development->find("\"domain\": \"${AUTH0_DOMAIN}\""), std::string_view::npos);
  auto release = base::FindPackedFile(EmbeddedFiles(), "embedded/config.json");
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->find('$'), std::string_view::npos);  // literal values only
  EXPECT_NE(release->find("\"clientId\""), std::string_view::npos);
}

}  // namespace
}  // namespace config
