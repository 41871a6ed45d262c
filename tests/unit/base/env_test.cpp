/*
 * Checks three layers: expanding variable references in a string, parsing dotenv text into a map,
 * and loading a dotenv file into the process environment. Variables are set up through a
 * ScopedEnv, so that a test states which names are set, empty or unset before it calls the code.
 * The load test also writes its file into a TempDir and checks both the returned names and the
 * resulting environment.
 */
#include "base/env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/dotenv.h"
#include "support/scoped_env.h"

namespace base {
namespace {

TEST(ExpandEnvTest, ShellStyleReferences) {
  support::ScopedEnv env;
  env.Set("TW_DOMAIN", "id.example").Set("TW_EMPTY", "").Unset("TW_UNSET");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"${TW_DOMAIN}", "id.example"},
      {"https://$TW_DOMAIN/x", "https://id.example/x"},
      {"a${TW_UNSET}b", "ab"},
      {"a$TW_EMPTY-b", "a-b"},
      {"cost: 5$", "cost: 5$"},        // trailing "$" kept
      {"$ 1", "$ 1"},                  // "$" before a blank kept
      {"x${}y", "xy"},                 // bad syntax dropped
      {"x${TW_DOMAIN", "xTW_DOMAIN"},  // unclosed: only "${" dropped
      {"no refs", "no refs"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExpandEnv(c.in), c.out) << c.in;
}

TEST(DotEnvTest, ParsesTheUsualForms) {
  support::ScopedEnv env;
  env.Set("TW_HOME", "/home/u");
  // A "#" starts a comment after a blank but is kept inside a#b. Single quotes keep "$" and
  // backslashes as they are, while double quotes process both and may span lines. DOUBLE takes
  // TW_HOME from the environment, whereas REF uses a name defined earlier in the same text.
  auto vars = ParseDotEnv(
      "# settings\n"
      "\n"
      "API_BASE_URL=http://127.0.0.1:4000\n"
      "export AUTH0_DOMAIN = id.local  # inline comment\n"
      "HASH=a#b\n"
      "SINGLE='literal $TW_HOME \\n'\n"
      "DOUBLE=\"line1\\nline2 ${TW_HOME}\"\n"
      "MULTI=\"one\ntwo\"\n"
      "REF=${API_BASE_URL}/x\n"
      "ESCAPED=\"\\$TW_HOME\"\n"
      "EMPTY=\n"
      "CRLF=value\r\n");
  ASSERT_TRUE(vars.has_value()) << vars.error().message();
  std::map<std::string, std::string> want{
      {"API_BASE_URL", "http://127.0.0.1:4000"},
      {"AUTH0_DOMAIN", "id.local"},
      {"HASH", "a#b"},
      {"SINGLE", "literal $TW_HOME \\n"},
      {"DOUBLE", "line1\nline2 /home/u"},
      {"MULTI", "one\ntwo"},
      {"REF", "http://127.0.0.1:4000/x"},
      {"ESCAPED", "$TW_HOME"},
      {"EMPTY", ""},
      {"CRLF", "value"},
  };
  EXPECT_EQ(*vars, want);
}

TEST(DotEnvTest, RejectsMalformedText) {
  // In order: no equals sign, an empty name, a name starting with a digit, a quote left open, and
  // text after a closing quote.
  for (const char* bad : {"NO_EQUALS\n", "=value\n", "1ABC=x\n", "Q=\"open\n", "Q='a' tail\n"}) {
    auto vars = ParseDotEnv(bad);
    EXPECT_FALSE(vars.has_value()) << bad;
  }
  // The first line is valid, so the 2 shows that lines are counted from one.
  EXPECT_EQ(ParseDotEnv("A=1\nB\n").error().message(), ".env line 2: expected NAME=VALUE");
}

TEST(DotEnvTest, LoadFillsOnlyUnsetVariablesThatAreWanted) {
  support::TempDir dir;
  const std::string path = dir.WriteFile(
      ".env", "TW_SET=from-file\nTW_NEW=from-file\nTW_E=x\nTW_OTHER=1\nLD_PRELOAD=/tmp/x.so\n");
  support::ScopedEnv env;
  env.Set("TW_SET", "from-env")
      .Unset("TW_NEW")
      .Set("TW_E", "")
      .Unset("TW_OTHER")
      .Unset("LD_PRELOAD");
  // Names this refuses must not be set, and are reported back to the caller.
  const auto wanted = [](std::string_view name) {
    return name != "TW_OTHER" && name != "LD_PRELOAD";
  };
  auto left_out = LoadDotEnv(path, wanted);
  ASSERT_TRUE(left_out.has_value());
  // The file lists TW_OTHER first, so the result is in sorted order. TW_SET is not reported
  // although its file value was not used: the list holds refused names, not those already set.
  EXPECT_EQ(*left_out, (std::vector<std::string>{"LD_PRELOAD", "TW_OTHER"}));
  EXPECT_EQ(GetEnvOrEmpty("TW_SET"), "from-env");
  EXPECT_EQ(GetEnvOrEmpty("TW_NEW"), "from-file");
  EXPECT_EQ(GetEnv("TW_E"), std::optional<std::string>(""));  // set though empty: kept
  EXPECT_EQ(GetEnv("TW_OTHER"), std::nullopt);
  EXPECT_EQ(GetEnv("LD_PRELOAD"), std::nullopt);

  auto missing = LoadDotEnv(dir.path() + "/absent.env", wanted);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(Is(missing.error(), ErrorKind::kNotFound));
}

}  // namespace
}  // namespace base
