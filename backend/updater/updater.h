#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/record.h"
#include "base/time.h"
#include "net/http_client.h"
#include "updater/select.h"
#include "updater/signature.h"

namespace updater {

// GitHub's releases API: the default source of releases.
inline constexpr std::string_view kGitHubAPI = "https://api.github.com";

struct Config {
  std::string CurrentVersion;  // "v1.2.0", "1.2.0" or "dev"
  std::string GitHubOwner;
  std::string GitHubRepo;
  std::chrono::nanoseconds CheckInterval{0};  // least time between two questions to the host
};

// What a check found. With Available false every other field is empty or the zero time.
struct UpdateInfo {
  bool Available = false;
  std::string Version;  // without a leading "v"
  base::Time ReleaseDate;
  std::string ReleaseURL;
  std::string Changelog;
};

// The running executable's path (/proc/self/exe).
base::Result<std::string> RunningExecutable();

// Where releases come from and what the updater trusts. The defaults are the program's; tests
// point them at a local release host, a key of their own and an executable in a temporary
// directory.
struct Options {
  std::string apiBaseURL = std::string(kGitHubAPI);
  // The release key in its text form (signature.h); empty: the build carries none, and
  // checksums.txt is trusted as it is published.
  std::string publicKey;
  Platform platform = CurrentPlatform();
  std::function<base::Result<std::string>()> executablePath = RunningExecutable;
  std::shared_ptr<const net::HttpClient> client;  // null: the process's default client
};

// Finds, checks and installs releases of the program from a GitHub repository.
//
// Every operation may be called from any thread, several at once: the time of the last question
// is read and set under a lock, so only one of two simultaneous checks asks the host. The work
// runs on the caller's thread and ends early when its Context does.
class Updater {
 public:
  Updater(Config config, Options options, std::optional<PublicKey> key);

  // Whether a release newer than the running version exists. Asks the host at most once per
  // CheckInterval (the first call always asks; a failed question counts); a call within the
  // interval answers Available false without asking. The version "dev" never updates.
  base::Result<UpdateInfo> CheckForUpdate(const base::Context& ctx);

  // Installs the latest release, whatever its version: downloads its file for this platform,
  // checks the checksums.txt signature when a key is set and then the file's digest, takes the
  // executable out of an archive and renames it over the running executable. Any failure leaves
  // the executable as it was. The new executable runs from the next start.
  base::Status ApplyUpdate(const base::Context& ctx);

  const Config& config() const { return config_; }

 private:
  base::Result<std::optional<Candidate>> detectLatest(const base::Context& ctx) const;
  base::Result<std::string> fetch(const base::Context& ctx, const Asset& asset) const;
  base::Status install(const base::Context& ctx, const Candidate& latest,
                       const std::string& executable) const;
  const net::HttpClient& client() const;

  const Config config_;
  const Options options_;
  const std::optional<PublicKey> key_;
  std::mutex mu_;
  std::optional<std::chrono::steady_clock::time_point> lastCheck_;  // nullopt: never asked
};

// Makes an updater for `currentVersion` (a semantic version with or without a leading "v", or
// "dev"). Fails with "failed to create updater: …" for another version text, an empty owner or
// repository, or a public key that is not one.
base::Result<std::shared_ptr<Updater>> New(std::string currentVersion, std::string owner,
                                           std::string repo, std::chrono::nanoseconds checkInterval,
                                           Options options = {});

}  // namespace updater

// Handed to the page under its field names.
template <>
struct base::Record<updater::UpdateInfo> {
  static constexpr std::string_view kName = "UpdateInfo";
  static constexpr auto kFields =
      std::make_tuple(base::Field("Available", "Available", &updater::UpdateInfo::Available),
                      base::Field("Version", "Version", &updater::UpdateInfo::Version),
                      base::Field("ReleaseDate", "ReleaseDate", &updater::UpdateInfo::ReleaseDate),
                      base::Field("ReleaseURL", "ReleaseURL", &updater::UpdateInfo::ReleaseURL),
                      base::Field("Changelog", "Changelog", &updater::UpdateInfo::Changelog));
};
