#include "cloud/s3/upload/upload_keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

namespace s3 {
namespace {

// The label rule of the coordinator's path rules, in short: every run of other characters
// becomes one "_" between letters and digits; nothing left gives "unnamed".
class KeysPathManager : public PathManager {
 public:
  std::string SanitizeForLtree(std::string_view name) const override {
    std::string label;
    bool gap = false;
    for (const char c : name) {
      if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
        gap = true;
        continue;
      }
      if (gap && !label.empty()) {
        label += '_';
      }
      gap = false;
      label += c;
    }
    return label.empty() ? "unnamed" : label;
  }
};

TEST(UploadKeysTest, NormalizeCollapsesSlashesAndDropsOneLeadingSlash) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"a//b/x.bin", "a/b/x.bin"},
      {"///a////b//", "a/b/"},
      {"/a/b", "a/b"},
      {"a/b/", "a/b/"},
      {"a", "a"},
      {"", ""},
      {"/", ""},
      {"//", ""},
  };
  for (const auto& [key, want] : cases) {
    EXPECT_EQ(normalizeS3Path(key), want) << key;
  }
}

TEST(UploadKeysTest, SanitizeTurnsFolderNamesIntoLabelsAndKeepsTheFileName) {
  const KeysPathManager paths;
  const FolderLabels labels(&paths, {});
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"My Photos/a b.jpg", "My_Photos/a b.jpg"},
      {"/x y//z-w/file name.txt", "x_y/z_w/file name.txt"},
      {"file name.txt", "file name.txt"},
      {"(1)/...", "1/..."},
      // The final element of the split is empty here, so the last folder is still a folder.
      {"a b/", "a_b"},
  };
  for (const auto& [path, want] : cases) {
    EXPECT_EQ(sanitizeRelativePath(labels, path), want) << path;
  }
  EXPECT_EQ(sanitizeRelativePath(FolderLabels(nullptr, {}), "My Photos//a b.jpg"),
            "My Photos/a b.jpg");
}

TEST(UploadKeysTest, FolderFileKeyJoinsLikeAPath) {
  const KeysPathManager paths;
  const FolderLabels labelled(&paths, {});
  const FolderLabels named(nullptr, {});
  struct KeyCase {
    const FolderLabels& labels;
    std::string_view destination;
    std::string_view relative;
    std::string_view want;
  };
  const std::vector<KeyCase> cases = {
      {labelled, "p/", "My Photos/a b.jpg", "p/My_Photos/a b.jpg"},
      {labelled, "p/", "a b/c d/e f.txt", "p/a_b/c_d/e f.txt"},
      {named, "p/", "My Photos/a b.jpg", "p/My Photos/a b.jpg"},
      {named, "a//b/", "./c//d.txt", "a/b/c/d.txt"},
      {named, "/p", "x.bin", "p/x.bin"},
      {named, "", "x.bin", "x.bin"},
      {named, "p/", "dir/", "p/dir"},
      {named, "p/q/", "sub/../x.bin", "p/q/x.bin"},
      {named, "p/q/", "../x.bin", "p/x.bin"},
      // A ".." with nothing before it is dropped.
      {named, "p/", "../../x.bin", "x.bin"},
      {named, "", "../x.bin", "x.bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folderFileKey(c.labels, c.destination, c.relative), c.want)
        << c.destination << " + " << c.relative;
  }
}

// Siblings whose names give one label each get one of their own, the first in byte order the
// plain label; labels that no sibling shares stay as the rule gives them, whatever else changes.
TEST(UploadKeysTest, FolderLabelsAreUniqueAmongSiblings) {
  const KeysPathManager paths;
  const FolderLabels labels(&paths, {
                                        "Фото",
                                        "Видео",
                                        "Видео/Фото",  // alone among its own siblings
                                        "2024-01",
                                        "2024 01",
                                        "2024_01_2",  // a sibling's own label is never handed out
                                        "2024.01",
                                        "x y",
                                        "x-y/",  // outer slashes and doubled ones do not matter
                                        "plain",
                                    });
  const std::vector<std::pair<std::string_view, std::vector<std::string>>> cases = {
      {"Видео", {"unnamed"}},  // "Видео" comes before "Фото" in bytes
      {"Фото", {"unnamed_2"}},
      {"Видео/Фото", {"unnamed", "unnamed"}},
      {"2024 01", {"2024_01"}},
      {"2024-01", {"2024_01_3"}},
      {"2024.01", {"2024_01_4"}},
      {"2024_01_2", {"2024_01_2"}},
      {"x y", {"x_y"}},
      {"//x-y", {"x_y_2"}},
      {"plain", {"plain"}},
      {"other/a b", {"other", "a_b"}},  // not listed: the plain labels
      {"", {}},
  };
  for (const auto& [path, want] : cases) {
    EXPECT_EQ(labels.Labels(path), want) << path;
  }
  // Without the label rule a name is its own label, and siblings' names never clash.
  EXPECT_EQ(FolderLabels(nullptr, {"a b", "a-b"}).Labels("a-b"), std::vector<std::string>{"a-b"});
  // Keys follow the labels.
  EXPECT_EQ(folderFileKey(labels, "p/", "2024-01/x.txt"), "p/2024_01_3/x.txt");
}

TEST(UploadKeysTest, TwoFilesForOneKeyAreRefusedByName) {
  EXPECT_TRUE(checkUniqueKeys({{"/d/a", "p/a"}, {"/d/b", "p/b"}, {"/d/B", "p/B"}}));
  EXPECT_TRUE(checkUniqueKeys({}));
  const auto clash = checkUniqueKeys({{"/d/a", "p/a"}, {"/d/x/1", "p/x/1"}, {"/d/y/1", "p/x/1"}});
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().message(),
            R"(upload refused: files "/d/x/1" and "/d/y/1" would be stored under one key "p/x/1")");
  const auto several =
      checkUniqueKeys({{"/d/a", "k"}, {"/d/b", "k"}, {"/d/c", "k"}, {"/d/e", "j"}, {"/d/f", "j"}});
  ASSERT_FALSE(several);
  EXPECT_EQ(several.error().message(),
            R"(upload refused: files "/d/a" and "/d/b" would be stored under one key "k" )"
            "(2 more files share a key)");
}

}  // namespace
}  // namespace s3
