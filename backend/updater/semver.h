#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// A semantic version (semver.org 2.0.0). Pure values; safe from any thread.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // "rc", "1" of "1.0.0-rc.1"; empty for a release
};

// `text` without one leading "v" ("v1.2.0" → "1.2.0", "vv1" → "v1").
std::string_view TrimV(std::string_view text);

// "1.2.0", "v1.2.0", "1.3.0-rc.1+build.5". nullopt for anything else, such as "1.2", "01.2.0" or
// "dev". Build metadata is checked and then ignored, as precedence ignores it.
std::optional<Version> ParseVersion(std::string_view text);

// Precedence: numbers first, then a version with a pre-release below the same without one, then
// the pre-release identifiers one by one (numeric below alphanumeric, a shorter list below a
// longer one that it starts).
std::strong_ordering Compare(const Version& a, const Version& b);

}  // namespace updater
