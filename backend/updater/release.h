#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/record.h"
#include "base/time.h"

namespace updater {

// A release file as GitHub's releases API lists it.
struct Asset {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t Size = 0;
  std::string URL;  // the API address; answers with the bytes when asked for octet-stream
  std::string BrowserDownloadURL;
};

// A release as GitHub's releases API lists it.
struct Release {
  std::string TagName;
  std::string Name;
  std::string Body;  // the release notes
  bool Draft = false;
  bool Prerelease = false;
  base::Time PublishedAt;
  std::string HTMLURL;  // the release's web page
  std::vector<Asset> Assets;
};

// The answer of GET /repos/{owner}/{repo}/releases: a JSON array of releases, read strictly (a
// value of the wrong type fails the whole answer; "published_at" must be RFC 3339). Pure.
base::Result<std::vector<Release>> ParseReleases(std::string_view json);

}  // namespace updater

template <>
struct base::Record<updater::Asset> {
  static constexpr std::string_view kName = "ReleaseAsset";
  static constexpr auto kFields =
      std::make_tuple(base::Field("ID", "id", &updater::Asset::ID),
                      base::Field("Name", "name", &updater::Asset::Name),
                      base::Field("Size", "size", &updater::Asset::Size),
                      base::Field("URL", "url", &updater::Asset::URL),
                      base::Field("BrowserDownloadURL", "browser_download_url",
                                  &updater::Asset::BrowserDownloadURL));
};

template <>
struct base::Record<updater::Release> {
  static constexpr std::string_view kName = "RepositoryRelease";
  static constexpr auto kFields =
      std::make_tuple(base::Field("TagName", "tag_name", &updater::Release::TagName),
                      base::Field("Name", "name", &updater::Release::Name),
                      base::Field("Body", "body", &updater::Release::Body),
                      base::Field("Draft", "draft", &updater::Release::Draft),
                      base::Field("Prerelease", "prerelease", &updater::Release::Prerelease),
                      base::Field("PublishedAt", "published_at", &updater::Release::PublishedAt),
                      base::Field("HTMLURL", "html_url", &updater::Release::HTMLURL),
                      base::Field("Assets", "assets", &updater::Release::Assets));
};
