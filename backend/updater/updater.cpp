/*
 * Finds the newest release in a GitHub repository and puts its file in place of the running
 * executable. CheckForUpdate and ApplyUpdate each ask the host through detectLatest, so an install
 * may pick a newer release than an earlier check reported. The install order matters:
 * checksums.txt, its signature when a key is set, the listed digest, the download, the comparison,
 * and last the rename. Downloaded bytes go to a pending file beside the executable, which keeps
 * its content until Replace. After construction only the time of the last check changes, and mu_
 * guards it.
 */
#include "updater/updater.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "base/sha256.h"
#include "base/text.h"
#include "net/default_client.h"
#include "updater/archive.h"
#include "updater/checksums.h"
#include "updater/replace.h"

namespace updater {
namespace {

// checksums.txt, its signature and an error's explanation are small; a host that sends more is
// not trusted further.
constexpr std::size_t kMaxSmallFileBytes = 1 << 20;
// A page of 100 releases with their notes and files stays far below this.
constexpr std::size_t kMaxListingBytes = 16 << 20;

// Owner and repository go into the request URL unescaped. A '/' or '?' in either would change
// which resource is asked for, so both are refused along with everything else outside this set.
bool validName(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '_' || c == '.';
  });
}

std::vector<net::Header> apiHeaders(std::string_view accept) {
  // GitHub refuses requests without a User-Agent.
  return {{"Accept", std::string(accept)}, {"User-Agent", "tarnwick-updater"}};
}

// The numeric status travels beside the text, so a caller can branch on it without parsing the
// message.
base::Error statusError(const net::HttpRequest& request, const net::HttpResponse& response) {
  return base::Error(
      fmt::format("{} {}: {}", request.method, base::Quote(request.url), response.status_text),
      base::ErrorKind::kHttpStatus, response.status);
}

// The result points into release.Assets: it is valid only while that release lives and its list
// stays unchanged. Null means that no asset has exactly this name.
const Asset* findAsset(const Release& release, std::string_view name) {
  const auto it = std::ranges::find(release.Assets, name, &Asset::Name);
  return it == release.Assets.end() ? nullptr : &*it;
}

// The release file's name without its archive ending: an archive may hold the executable under
// that name as well as under the running executable's own.
std::string stem(std::string_view name) {
  // Whole endings are compared, so "tool.tar.gz" gives "tool" and not "tool.tar"; "tool.gz"
  // matches none of them and stays as it is.
  for (const std::string_view ending : {".tar.gz", ".tgz", ".zip"}) {
    if (name.ends_with(ending))
      return std::string(name.substr(0, name.size() - ending.size()));
  }
  return std::string(name);
}

}  // namespace

base::Result<std::string> RunningExecutable() {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec)
    return base::Fail(base::SystemError("readlink", "/proc/self/exe", ec.value()));
  return path.string();
}

Updater::Updater(Config config, Options options, std::optional<PublicKey> key)
    : config_(std::move(config)), options_(std::move(options)), key_(key) {}

const net::HttpClient& Updater::client() const {
  return options_.client ? *options_.client : net::DefaultClient();
}

base::Result<std::optional<Candidate>> Updater::detectLatest(const base::Context& ctx) const {
  net::HttpRequest request;
  request.method = "GET";
  // One page is read and no further one is asked for, so a release beyond the first 100 listed is
  // not considered.
  request.url = fmt::format("{}/repos/{}/{}/releases?per_page=100", options_.apiBaseURL,
                            config_.GitHubOwner, config_.GitHubRepo);
  request.headers = apiHeaders("application/vnd.github+json");
  request.max_body_bytes = kMaxListingBytes;
  auto response = client().Do(ctx, request);
  if (!response)
    return base::Fail(response.error());
  if (response->status != 200)
    return base::Fail(statusError(request, *response));
  auto releases = ParseReleases(response->body);
  if (!releases)
    return base::Fail(releases.error());
  // Success may still carry nullopt, which is not an error here: CheckForUpdate turns it into
  // "nothing available", while ApplyUpdate fails on it.
  return SelectLatest(*releases, options_.platform);
}

// Returns the whole body in memory, which suits checksums.txt and its signature; install streams
// the release file itself to disk instead.
base::Result<std::string> Updater::fetch(const base::Context& ctx, const Asset& asset) const {
  net::HttpRequest request;
  request.method = "GET";
  request.url = asset.URL;
  request.headers = apiHeaders("application/octet-stream");
  request.max_body_bytes = kMaxSmallFileBytes;
  auto response = client().Do(ctx, request);
  if (!response)
    return base::Fail(response.error());
  if (response->status != 200)
    return base::Fail(statusError(request, *response));
  return std::move(response->body);
}

base::Status Updater::install(const base::Context& ctx, const Candidate& latest,
                              const std::string& executable) const {
  const Release& release = latest.release;
  const Asset* sums = findAsset(release, kChecksumsName);
  if (sums == nullptr)
    return base::Fail(fmt::format("release {} has no {}", release.TagName, kChecksumsName));
  auto checksums = fetch(ctx, *sums);
  if (!checksums)
    return base::Fail(checksums.error());
  // The signature comes first: no digest is trusted before the file that lists it is ours.
  if (key_) {
    // A configured key makes the signature mandatory. Falling back to the bare checksums would let
    // a release skip the check simply by leaving the signature out.
    const Asset* sig = findAsset(release, kSignatureName);
    if (sig == nullptr) {
      return base::Fail(
          fmt::format("release {} is not signed: it has no {}", release.TagName, kSignatureName));
    }
    auto signature = fetch(ctx, *sig);
    if (!signature)
      return base::Fail(signature.error());
    // The string verified here is the same one ChecksumFor reads below; fetching checksums.txt
    // again in between would break that link.
    if (auto verified = VerifySignature(*key_, SignedText(release.TagName, *checksums), *signature);
        !verified)
      return base::Fail(base::Wrap(fmt::format("release {}", release.TagName), verified.error()));
  }
  // Looked up before the download, so a failure here costs no large transfer.
  auto want = ChecksumFor(*checksums, latest.asset.Name);
  if (!want)
    return base::Fail(want.error());

  // A rename cannot cross file systems, so the new file is written in the executable's own
  // directory.
  auto download = PendingFile::CreateBeside(executable);
  if (!download)
    return base::Fail(download.error());
  base::Sha256 digest;
  std::int64_t received = 0;
  net::HttpRequest request;
  request.method = "GET";
  request.url = latest.asset.URL;
  request.headers = apiHeaders("application/octet-stream");
  request.max_body_bytes = kMaxSmallFileBytes;  // the body of an answer that is not the file
  // Hashes and writes each chunk as it arrives, so the file is never held in memory whole. The
  // size is tested before the write: a file of exactly kMaxExecutableBytes passes, and the chunk
  // that brings one byte more stops the transfer unwritten.
  request.body_sink = [&](const net::HttpResponse&, std::string_view chunk) -> base::Status {
    received += static_cast<std::int64_t>(chunk.size());
    if (received > kMaxExecutableBytes)
      return base::Fail(
          fmt::format("{} is larger than {} bytes", latest.asset.Name, kMaxExecutableBytes));
    digest.Update(chunk);
    return (*download)->Write(chunk);
  };
  auto response = client().Do(ctx, request);
  if (!response)
    return base::Fail(response.error());
  if (response->status != 200)
    return base::Fail(statusError(request, *response));
  // The digest covers the file as published, so an archive is compared before anything is unpacked
  // from it.
  if (const std::string got = digest.HexDigest(); got != *want) {
    return base::Fail(fmt::format("checksum mismatch for {}: checksums.txt lists {}, got {}",
                                  latest.asset.Name, *want, got));
  }

  if (latest.kind == AssetKind::kExecutable)
    return (*download)->Replace(executable);
  // The archive is still being read from the first pending file, so the executable taken out of it
  // needs a second one.
  auto unpacked = PendingFile::CreateBeside(executable);
  if (!unpacked)
    return base::Fail(unpacked.error());
  // With the executable at /opt/app/tool and the asset tool-linux.tar.gz, the names looked for are
  // "tool" and "tool-linux".
  const std::vector<std::string> names = {std::filesystem::path(executable).filename().string(),
                                          stem(latest.asset.Name)};
  if (auto extracted = ExtractExecutable((*download)->path(), names, **unpacked); !extracted)
    return extracted;
  return (*unpacked)->Replace(executable);
}

base::Result<UpdateInfo> Updater::CheckForUpdate(const base::Context& ctx) {
  {
    // The lock covers the decision and not the request, so a slow host does not block other
    // callers: they see the new time and return at once.
    std::lock_guard lock(mu_);
    const auto now = std::chrono::steady_clock::now();
    // With an interval of 60 minutes, a call after 59 returns here and one after exactly 60 asks
    // again; an interval of zero never holds a call back. The steady clock keeps this unaffected
    // by changes to the system time.
    if (lastCheck_ && now - *lastCheck_ < config_.CheckInterval)
      return UpdateInfo{};
    lastCheck_ = now;  // before asking, so that a failed question counts too
  }
  auto latest = detectLatest(ctx);
  if (!latest)
    return base::Fail(base::Wrap("error checking for updates", latest.error()));
  if (!*latest)
    return UpdateInfo{};
  const std::string_view current = TrimV(config_.CurrentVersion);
  const std::string_view newest = TrimV((*latest)->release.TagName);
  // "dev" has to be caught before the comparison below, which dereferences the parsed version
  // without testing it.
  if (current == newest || current == "dev")
    return UpdateInfo{};
  // New accepted nothing but "dev" and semantic versions.
  if (Compare((*latest)->version, *ParseVersion(current)) <= 0)
    return UpdateInfo{};
  const Release& release = (*latest)->release;
  return UpdateInfo{true, std::string(newest), release.PublishedAt, release.HTMLURL, release.Body};
}

// Neither reads nor sets lastCheck_, so an install right after a check is not held back by the
// interval and does not postpone the next check.
base::Status Updater::ApplyUpdate(const base::Context& ctx) {
  auto latest = detectLatest(ctx);
  if (!latest)
    return base::Fail(base::Wrap("error detecting latest release", latest.error()));
  if (!*latest)
    return base::Fail("no release found");
  auto executable = options_.executablePath();
  if (!executable)
    return base::Fail(base::Wrap("error getting executable path", executable.error()));
  if (auto installed = install(ctx, **latest, *executable); !installed)
    return base::Fail(base::Wrap("error applying update", installed.error()));
  return {};
}

base::Result<std::shared_ptr<Updater>> New(std::string currentVersion, std::string owner,
                                           std::string repo, std::chrono::nanoseconds checkInterval,
                                           Options options) {
  const auto fail = [](std::string message) {
    return base::Fail(base::Wrap("failed to create updater", base::Error(std::move(message))));
  };
  // CheckForUpdate relies on this test when it dereferences ParseVersion of the current version;
  // loosening it means adding a test there.
  if (currentVersion != "dev" && !ParseVersion(currentVersion)) {
    return fail(fmt::format("version {} is not a semantic version", base::Quote(currentVersion)));
  }
  if (!validName(owner) || !validName(repo))
    return fail(fmt::format("invalid release repository {}", base::Quote(owner + "/" + repo)));
  std::optional<PublicKey> key;
  // A malformed key fails here instead of leaving `key` empty, which install would take as "no
  // signature needed".
  if (!options.publicKey.empty()) {
    auto parsed = ParsePublicKey(options.publicKey);
    if (!parsed)
      return fail(parsed.error().message());
    key = *parsed;
  }
  return std::make_shared<Updater>(
      Config{std::move(currentVersion), std::move(owner), std::move(repo), checkInterval},
      std::move(options), key);
}

}  // namespace updater
