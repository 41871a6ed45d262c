/*
 * Checks how an update is chosen: ParseReleases turns the JSON list into Release values,
 * MatchAsset decides from a file's name whether it fits a platform and in what form it comes, and
 * SelectLatest combines the two questions of newest version and fitting file. The tests build
 * their releases by hand, so the selection does not depend on the parser.
 */
#include "updater/select.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

const Platform kLinuxAmd64{"linux", "amd64"};

TEST(SelectTest, MatchesReleaseFilesOfThePlatformOnly) {
  // The system and the architecture must each stand as a whole word between separators, in either
  // order: "linuxamd64" and "xamd64" both fail. What follows them must be nothing or a known
  // archive ending, so a package, a signature or a stray "_" is refused. The dots of a version
  // such as 1.3.0 are not taken for an ending.
  const struct {
    std::string name;
    std::optional<AssetKind> want;
  } cases[] = {
      {"tarnwick_linux_amd64", AssetKind::kExecutable},
      {"tarnwick-1.3.0-linux-amd64", AssetKind::kExecutable},
      {"tarnwick_1.3.0_amd64_linux", AssetKind::kExecutable},
      {"tarnwick_linux_amd64.tar.gz", AssetKind::kTarGz},
      {"tarnwick_linux_amd64.tgz", AssetKind::kTarGz},
      {"tarnwick_linux_amd64.zip", AssetKind::kZip},
      {"tarnwick_linux_arm64.tar.gz", std::nullopt},
      {"tarnwick_darwin_amd64.tar.gz", std::nullopt},
      {"tarnwick_linuxamd64", std::nullopt},
      {"tarnwick_linux_xamd64", std::nullopt},
      {"tarnwick_linux_amd64.deb", std::nullopt},
      {"tarnwick_linux_amd64.sig", std::nullopt},
      {"tarnwick_linux_amd64_", std::nullopt},
      {"checksums.txt", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchAsset(c.name, kLinuxAmd64), c.want) << c.name;
  EXPECT_EQ(MatchAsset("tarnwick_linux_arm64", {"linux", "arm64"}), AssetKind::kExecutable);
}

// Fills in only the fields that the selection tests look at; the assets keep the order of `files`.
Release release(std::string tag, std::vector<std::string> files, bool prerelease = false,
                bool draft = false) {
  Release r;
  r.TagName = std::move(tag);
  r.Prerelease = prerelease;
  r.Draft = draft;
  for (auto& name : files)
    r.Assets.push_back(Asset{0, std::move(name), 0, "", ""});
  return r;
}

TEST(SelectTest, TakesTheNewestPublishedReleaseWithAFileForThePlatform) {
  // The first four each fail for one reason: a prerelease, a draft, no file for linux/amd64, and a
  // tag that is no version. Of the other two, 1.10.0 beats 1.9.0 because 10 and 9 are compared as
  // numbers; as text, 1.9.0 would win.
  const std::vector<Release> releases = {
      release("v9.0.0", {"tarnwick_linux_amd64"}, /*prerelease=*/true),
      release("v8.0.0", {"tarnwick_linux_amd64"}, false, /*draft=*/true),
      release("v7.0.0", {"tarnwick_darwin_amd64", "checksums.txt"}),
      release("nightly", {"tarnwick_linux_amd64"}),
      release("v1.10.0", {"checksums.txt", "tarnwick_linux_amd64.zip", "tarnwick_linux_amd64"}),
      release("v1.9.0", {"tarnwick_linux_amd64"}),
  };
  auto latest = SelectLatest(releases, kLinuxAmd64);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->release.TagName, "v1.10.0");
  EXPECT_EQ(latest->asset.Name, "tarnwick_linux_amd64.zip");
  EXPECT_EQ(latest->kind, AssetKind::kZip);
  // Order does not matter: the version does.
  auto reversed = std::vector<Release>(releases.rbegin(), releases.rend());
  EXPECT_EQ(SelectLatest(reversed, kLinuxAmd64)->release.TagName, "v1.10.0");
  // With just the four unfit releases left there is no result, rather than a fallback to one of
  // them.
  EXPECT_FALSE(SelectLatest({releases[0], releases[1], releases[2], releases[3]}, kLinuxAmd64));
}

TEST(SelectTest, ReadsTheReleaseListStrictly) {
  // The unknown key "extra" is passed over; strictness concerns the types of the known ones.
  auto releases = ParseReleases(R"([{"tag_name":"v1.3.0","name":"1.3","body":"Faster",
      "draft":false,"prerelease":false,"published_at":"2024-03-05T10:20:30Z",
      "html_url":"https://example.test/r","extra":1,
      "assets":[{"id":7,"name":"tarnwick_linux_amd64","size":12,"url":"https://a/7",
                 "browser_download_url":"https://b/7"}]}])");
  ASSERT_TRUE(releases) << releases.error().message();
  ASSERT_EQ(releases->size(), 1u);
  EXPECT_EQ((*releases)[0].Body, "Faster");
  EXPECT_EQ((*releases)[0].PublishedAt.FormatRFC3339(), "2024-03-05T10:20:30Z");
  // The two links differ so that a mix-up of "url" and "browser_download_url" shows.
  EXPECT_EQ((*releases)[0].Assets.at(0).URL, "https://a/7");

  // In turn: an object instead of a list, four values of the wrong type or form, a list cut short,
  // and no text at all. One bad field fails the whole list.
  for (const std::string_view bad :
       {R"({"tag_name":"v1"})", R"([{"tag_name":1}])", R"([{"draft":"false"}])",
        R"([{"published_at":"yesterday"}])", R"([{"assets":[{"size":"12"}]}])", "[", ""}) {
    EXPECT_FALSE(ParseReleases(bad)) << bad;
  }
}

}  // namespace
}  // namespace updater
