/*
 * Picks the release file to install from tags and file names alone. SelectLatest keeps the best
 * candidate so far, so the list may come in any order, and asks MatchAsset which file fits the
 * platform. MatchAsset compares whole words, so "arm64" does not match inside a longer word.
 */
#include "updater/select.h"

#include <algorithm>

namespace updater {
namespace {

std::vector<std::string_view> words(std::string_view name) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // i runs one past the end so that the last word is closed too. Empty words are dropped: "a--b.c"
  // gives "a", "b", "c".
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '_' || name[i] == '-' || name[i] == '.') {
      if (i > start)
        out.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

Platform CurrentPlatform() {
#if defined(__x86_64__)
  return {"linux", "amd64"};
#elif defined(__aarch64__)
  return {"linux", "arm64"};
#else
  // No release is built for other processors, so no release file will match.
  return {"linux", "unsupported"};
#endif
}

std::optional<AssetKind> MatchAsset(std::string_view name, const Platform& platform) {
  const std::vector<std::string_view> parts = words(name);
  const auto has = [&](std::string_view word) {
    return std::ranges::find(parts, word) != parts.end();
  };
  if (!has(platform.os) || !has(platform.arch))
    return std::nullopt;
  if (name.ends_with(".tar.gz") || name.ends_with(".tgz"))
    return AssetKind::kTarGz;
  if (name.ends_with(".zip"))
    return AssetKind::kZip;
  // parts cannot be empty here, as both words were found. "tool_linux_amd64.sig" fails because its
  // last word is "sig"; "tool_linux_amd64." fails the ends_with test, since a separator follows
  // the word.
  if ((parts.back() == platform.os || parts.back() == platform.arch) &&
      name.ends_with(parts.back())) {
    return AssetKind::kExecutable;
  }
  return std::nullopt;
}

std::optional<Candidate> SelectLatest(const std::vector<Release>& releases,
                                      const Platform& platform) {
  std::optional<Candidate> best;
  for (const Release& release : releases) {
    if (release.Draft || release.Prerelease)
      continue;
    const std::optional<Version> version = ParseVersion(release.TagName);
    // Of two equal versions the earlier in the list stays. best changes only once a file matches,
    // so a newer release without one does not hide an older release that has it.
    if (!version || (best && Compare(*version, best->version) <= 0))
      continue;
    for (const Asset& asset : release.Assets) {
      if (const auto kind = MatchAsset(asset.Name, platform)) {
        best = Candidate{release, asset, *kind, *version};
        break;
      }
    }
  }
  return best;
}

}  // namespace updater
