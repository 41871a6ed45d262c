#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/release.h"
#include "updater/semver.h"

namespace updater {

// The operating system and processor whose release files this program can run, in the release
// world's spelling ("linux", "amd64").
struct Platform {
  std::string os;
  std::string arch;
};

// This program's platform: "linux" and the processor it was built for ("amd64", "arm64").
Platform CurrentPlatform();

// How a release file carries the executable.
enum class AssetKind { kExecutable, kTarGz, kZip };

// Whether the release file `name` is for `platform`: its name, split at "_", "-" and ".", holds
// the system and the processor as words, and it is a ".tar.gz", ".tgz" or ".zip" archive, or a
// bare executable whose name ends with one of those words ("tarnwick_linux_amd64"). Other files
// (checksums, signatures, packages for other installers) are not.
std::optional<AssetKind> MatchAsset(std::string_view name, const Platform& platform);

// The release to install and its file for the platform.
struct Candidate {
  Release release;
  Asset asset;
  AssetKind kind = AssetKind::kExecutable;
  Version version;
};

// The newest release, by semantic version of its tag, that is neither a draft nor a pre-release
// and has a file for `platform` (the first such file in the release's order). Releases whose tag
// is no semantic version are passed over. nullopt when none qualifies. Pure.
std::optional<Candidate> SelectLatest(const std::vector<Release>& releases,
                                      const Platform& platform);

}  // namespace updater
