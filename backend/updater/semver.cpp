/*
 * Parses semantic versions and orders them. ParseVersion peels the text from the outside in: the
 * leading v, the build metadata after the first plus, the pre-release after the first dash, and
 * then exactly three numbers must remain. Compare relies on the checks made there, above all that
 * numeric identifiers have no leading zeros, so a Version filled in by hand must keep to them.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace updater {
namespace {

bool isDigits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// An empty identifier fails, which is how "1.0.0-" and "1.0.0-a..b" are turned down.
bool isIdentifier(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A number of the core or of a pre-release: digits without a leading zero.
std::optional<std::uint64_t> parseNumber(std::string_view s) {
  if (!isDigits(s) || (s.size() > 1 && s.front() == '0'))
    return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars reports a number too large for 64 bits, such as 18446744073709551616, as an error,
  // so it is rejected and not wrapped.
  if (ec != std::errc() || end != s.data() + s.size())
    return std::nullopt;
  return value;
}

// Empty parts are kept so that callers can reject them: "1..2" gives "1", "", "2", and an empty
// text gives one empty part.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t at = s.find(separator, start);
    parts.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos)
      return parts;
    start = at + 1;
  }
}

// Numbers are compared as text, with no conversion: "9" is below "10" by length, "10" below "11"
// by its characters.
std::strong_ordering compareIdentifiers(std::string_view a, std::string_view b) {
  const bool a_numeric = isDigits(a);
  const bool b_numeric = isDigits(b);
  if (a_numeric && b_numeric) {
    // Both are free of leading zeros, so the longer is the larger.
    if (a.size() != b.size())
      return a.size() <=> b.size();
    return a <=> b;
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

}  // namespace

std::string_view TrimV(std::string_view text) {
  if (text.starts_with('v'))
    text.remove_prefix(1);
  return text;
}

std::optional<Version> ParseVersion(std::string_view text) {
  text = TrimV(text);
  // Build metadata is cut off first because it may hold dashes itself: "1.0.0+a-b" has no
  // pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (const std::string_view identifier : split(text.substr(plus + 1), '.')) {
      if (!isIdentifier(identifier))
        return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  Version version;
  // Only the first dash separates; later ones belong to the identifiers, so "1.0.0-x-y" has the
  // single identifier "x-y".
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (const std::string_view identifier : split(text.substr(dash + 1), '.')) {
      // "rc.01" fails for its leading zero, while "0a" passes because it is not all digits.
      if (!isIdentifier(identifier) || (isDigits(identifier) && !parseNumber(identifier)))
        return std::nullopt;
      version.prerelease.emplace_back(identifier);
    }
    text = text.substr(0, dash);
  }
  const std::vector<std::string_view> core = split(text, '.');
  if (core.size() != 3)
    return std::nullopt;
  const auto major = parseNumber(core[0]);
  const auto minor = parseNumber(core[1]);
  const auto patch = parseNumber(core[2]);
  if (!major || !minor || !patch)
    return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering Compare(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0)
    return c;
  if (a.prerelease.empty() != b.prerelease.empty())
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compareIdentifiers(a.prerelease[i], b.prerelease[i]); c != 0)
      return c;
  }
  // All shared identifiers are equal here, so the count decides: "1.0.0-rc" is below "1.0.0-rc.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace updater
