/*
 * Looks up one file's digest while checking the form of the whole list. The loop goes on after a
 * match, so a malformed line further down, or a second one for the same name, still fails the
 * lookup.
 */
#include "updater/checksums.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/text.h"

namespace updater {
namespace {

bool isHexDigest(std::string_view s) {
  return s.size() == 64 && std::ranges::all_of(s, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

base::Result<std::string> ChecksumFor(std::string_view checksums, std::string_view name) {
  std::optional<std::string> found;
  int number = 0;
  while (!checksums.empty()) {
    ++number;
    const std::size_t end = checksums.find('\n');
    std::string_view line = checksums.substr(0, end);
    // The last line may have no newline; npos + 1 would wrap to 0, remove nothing and loop
    // forever.
    checksums.remove_prefix(end == std::string_view::npos ? checksums.size() : end + 1);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    const std::string_view digest = line.substr(0, 64);
    // 64 digits, two spaces and a name of at least one character make 67. The length is tested
    // first because substr(64, 2) throws on a line shorter than 64.
    if (line.size() < 67 || !isHexDigest(digest) || line.substr(64, 2) != "  " ||
        line.find_first_of("\r\t") != std::string_view::npos) {
      return base::Fail(fmt::format("malformed checksums.txt: line {}", number));
    }
    if (line.substr(66) != name)
      continue;
    if (found)
      return base::Fail(
          fmt::format("malformed checksums.txt: {} is listed twice", base::Quote(name)));
    found = base::ToLowerASCII(digest);
  }
  if (!found)
    return base::Fail(fmt::format("checksums.txt has no line for {}", base::Quote(name)));
  return *found;
}

}  // namespace updater
