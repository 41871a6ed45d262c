#include "cloud/s3/upload_keys.h"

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
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"My Photos/a b.jpg", "My_Photos/a b.jpg"},
      {"/x y//z-w/file name.txt", "x_y/z_w/file name.txt"},
      {"file name.txt", "file name.txt"},
      {"(1)/...", "1/..."},
      // The final element of the split is empty here, so the last folder is still a folder.
      {"a b/", "a_b"},
  };
  for (const auto& [path, want] : cases) {
    EXPECT_EQ(sanitizeRelativePath(&paths, path), want) << path;
  }
  EXPECT_EQ(sanitizeRelativePath(nullptr, "My Photos//a b.jpg"), "My Photos//a b.jpg");
}

TEST(UploadKeysTest, FolderFileKeyJoinsLikeAPath) {
  const KeysPathManager paths;
  struct KeyCase {
    const PathManager* pathManager;
    std::string_view destination;
    std::string_view relative;
    std::string_view want;
  };
  const std::vector<KeyCase> cases = {
      {&paths, "p/", "My Photos/a b.jpg", "p/My_Photos/a b.jpg"},
      {&paths, "p/", "a b/c d/e f.txt", "p/a_b/c_d/e f.txt"},
      {nullptr, "p/", "My Photos/a b.jpg", "p/My Photos/a b.jpg"},
      {nullptr, "a//b/", "./c//d.txt", "a/b/c/d.txt"},
      {nullptr, "/p", "x.bin", "p/x.bin"},
      {nullptr, "", "x.bin", "x.bin"},
      {nullptr, "p/", "dir/", "p/dir"},
      {nullptr, "p/q/", "sub/../x.bin", "p/q/x.bin"},
      {nullptr, "p/q/", "../x.bin", "p/x.bin"},
      // A ".." with nothing before it is dropped.
      {nullptr, "p/", "../../x.bin", "x.bin"},
      {nullptr, "", "../x.bin", "x.bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folderFileKey(c.pathManager, c.destination, c.relative), c.want)
        << c.destination << " + " << c.relative;
  }
}

}  // namespace
}  // namespace s3
