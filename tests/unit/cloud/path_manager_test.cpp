/*
 * Pins how PathManager turns names typed by people into S3 keys and dot-separated tree paths, and
 * how it takes such paths and URLs apart again. The label rule is the base: project names lower
 * its result, while keys and tree paths apply it to each segment between separators. BuildS3Prefix
 * and BuildS3URL clean the project name but not the sub-path, so a caller has to clean that first.
 * Failures come back as results whose message is compared word for word.
 */
#include "cloud/path_manager.h"

#include <gtest/gtest.h>

#include <string>

namespace cloud {
namespace {

// One input and the text expected for it; in the tables of failing input, want holds the error
// message instead.
struct PathCase {
  std::string in;
  std::string want;
};

TEST(PathManagerTest, LabelRule) {
  const PathManager rules;
  // A run of other characters than ASCII letters, digits and "_" becomes one "_", neighbouring "_"
  // merge, and those at the ends are dropped. In "a - b" the space, dash and space give a single
  // "_".
  const PathCase cases[] = {
      {"Hello World!", "Hello_World"},
      {"__a__b__", "a_b"},
      {"a - b", "a_b"},
      {"Report.final", "Report_final"},
      {"MiXeD_Case_09", "MiXeD_Case_09"},
      {"a/b.c\\d", "a_b_c_d"},
      // One "_" for a character of several bytes, not one per byte.
      {"h\xC3\xA9llo", "h_llo"},
      {"a_\xC3\xA9_b", "a_b"},
      {"\xF0\x9F\x99\x82 Smile", "Smile"},
      // Bytes that are not UTF-8: a stray continuation byte, a cut-short sequence, 0xFF.
      {"a\x80"
       "b",
       "a_b"},
      {"x\xE2\x82", "x"},
      {"\xFF"
       "7",
       "7"},
      // Nothing left: "unnamed".
      {"\xC3\xA9\xC3\xA8\xE6\x97\xA5", "unnamed"},
      {"!?.-", "unnamed"},
      {"___", "unnamed"},
      {"", "unnamed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules.SanitizeForLtree(c.in), c.want) << c.in;
    // Folder names are held to the same table, so a folder's name and its tree label cannot drift
    // apart.
    EXPECT_EQ(rules.SanitizeFolderName(c.in), c.want) << c.in;
  }
}

TEST(PathManagerTest, UploadEngineSeesTheSameLabelRule) {
  const PathManager rules;
  // Called through the s3::PathManager reference, the rule must still give the same label, or keys
  // and tree paths would differ.
  const s3::PathManager& engineView = rules;
  EXPECT_EQ(engineView.SanitizeForLtree("2024 Trip"), "2024_Trip");
}

TEST(PathManagerTest, ProjectNameRuleLowersTheLabel) {
  const PathManager rules;
  // In the row that gives "t_2024", the two spaces and the capital accented letter turn into a
  // leading "_" that is dropped, the second accented letter and the space merge into one "_", and
  // the "!" is dropped at the end.
  const PathCase cases[] = {
      {"Spring Launch", "spring_launch"},      {"ABC", "abc"},     {"Alpha Test", "alpha_test"},
      {"  \xC3\x89t\xC3\xA9 2024!", "t_2024"}, {"***", "unnamed"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rules.SanitizeProjectName(c.in), c.want) << c.in;
}

TEST(PathManagerTest, SanitizeS3Path) {
  const PathManager rules;
  // Empty segments vanish, but a segment that has characters and loses them all becomes "unnamed",
  // so "a/!!/b" keeps its three levels.
  const PathCase cases[] = {
      {"/a b//c/", "a_b/c"},
      {"Clients/ACME", "Clients/ACME"},
      {"x\\y/z", "x_y/z"},  // a backslash is not a separator in keys
      {"a/!!/b", "a/unnamed/b"},
      {"", ""},
      {"///", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rules.SanitizeS3Path(c.in), c.want) << c.in;
}

TEST(PathManagerTest, ConvertToLtreePath) {
  const PathManager rules;
  // Unlike in keys, a backslash separates levels here as "/" does. Each level is cleaned before
  // the levels are joined with ".".
  const PathCase cases[] = {
      {"a b\\c/d", "a_b.c.d"},
      {"/Clients/ACME/", "Clients.ACME"},
      {"\\\\a\\\\b\\", "a.b"},
      {"x.y/z", "x_y.z"},  // a "." inside a name is not a level
      {"a/#/b", "a.unnamed.b"},
      {"", ""},
      {"///", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rules.ConvertToLtreePath(c.in), c.want) << c.in;
}

TEST(PathManagerTest, PrefixesAndURLs) {
  const PathManager rules;
  // An empty sub-path adds nothing, not even a slash, whereas "//" is not empty and still adds the
  // joining "/" with nothing after it.
  const struct {
    std::string project;
    std::string subPath;
    std::string prefix;
  } cases[] = {
      {"Spring Launch", "/x/y/", "projects/spring_launch/x/y"},
      {"Spring Launch", "", "projects/spring_launch"},
      // The sub-path is taken as formed by the caller.
      {"Spring Launch", "My Photos/a.b", "projects/spring_launch/My Photos/a.b"},
      {"Spring Launch", "//", "projects/spring_launch/"},
      {"", "", "projects/unnamed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules.BuildS3Prefix(c.project, c.subPath), c.prefix) << c.subPath;
    EXPECT_EQ(rules.BuildS3URL("bucket-1", c.project, c.subPath), "s3://bucket-1/" + c.prefix)
        << c.subPath;
  }
  EXPECT_EQ(rules.BuildS3URL("b", "Alpha Test", ""), "s3://b/projects/alpha_test");
}

// A local folder "My Photos" with a subfolder "2024 Trip", uploaded into "Clients/ACME" of the
// project "Spring Launch": its keys and its folder records are built from the same labels.
TEST(PathManagerTest, KeysAndTreePathsOfAnUploadedFolderMatch) {
  const PathManager rules;
  const std::string folder = rules.SanitizeForLtree("My Photos");
  const std::string subfolder = rules.SanitizeForLtree("2024 Trip");
  const std::string destination = rules.SanitizeS3Path("Clients/ACME");

  // The parts are turned into labels before they are joined, because BuildS3Prefix would keep the
  // space of a raw "My Photos" in the key.
  EXPECT_EQ(rules.BuildS3Prefix("Spring Launch", destination + "/" + folder) + "/",
            "projects/spring_launch/Clients/ACME/My_Photos/");
  EXPECT_EQ(rules.BuildS3Prefix("Spring Launch", destination + "/" + folder + "/" + subfolder),
            "projects/spring_launch/Clients/ACME/My_Photos/2024_Trip");

  // The levels Clients, ACME and My_Photos are the key's segments after "projects/spring_launch",
  // in the same order.
  const std::string target = rules.ConvertToLtreePath("Clients/ACME") + "." + folder;
  EXPECT_EQ(target, "Clients.ACME.My_Photos");
  EXPECT_EQ(target + "." + rules.ConvertToLtreePath("2024 Trip"),
            "Clients.ACME.My_Photos.2024_Trip");
}

TEST(PathManagerTest, ExtractProjectIDFromPath) {
  const PathManager rules;
  // The ID is the segment after the first "/projects/", up to the next "/" or the end, so a second
  // "/projects/" further on has no effect.
  const PathCase found[] = {
      {"/projects/abc/def", "abc"},
      {"s3://bucket/projects/abc/def/g.txt", "abc"},
      {"x/projects/abc", "abc"},
      {"/projects/abc/projects/xyz", "abc"},
  };
  for (const auto& c : found) {
    const auto id = rules.ExtractProjectIDFromPath(c.in);
    ASSERT_TRUE(id.has_value()) << c.in << ": " << id.error().message();
    EXPECT_EQ(*id, c.want);
  }

  // The marker needs its leading slash, so a bare key as BuildS3Prefix returns it is refused. A
  // marker followed by nothing or by another "/" gives an empty ID, which has its own message.
  const PathCase failing[] = {
      {"projects/abc", "path does not contain /projects/: projects/abc"},
      {"", "path does not contain /projects/: "},
      {"/bucket/projects/", "could not extract project ID from path: /bucket/projects/"},
      {"/projects//abc", "could not extract project ID from path: /projects//abc"},
  };
  for (const auto& c : failing) {
    const auto id = rules.ExtractProjectIDFromPath(c.in);
    ASSERT_FALSE(id.has_value()) << c.in;
    EXPECT_EQ(id.error().message(), c.want);
  }
}

TEST(PathManagerTest, PathHelpers) {
  const PathManager rules;
  const PathCase clean[] = {{"/a/b/", "a/b"}, {"///", ""}, {"a", "a"}, {"", ""}};
  for (const auto& c : clean)
    EXPECT_EQ(rules.CleanPath(c.in), c.want) << c.in;

  const PathCase trailing[] = {{"", ""}, {"a", "a/"}, {"a/", "a/"}, {"/", "/"}};
  for (const auto& c : trailing)
    EXPECT_EQ(rules.EnsureTrailingSlash(c.in), c.want) << c.in;

  // A prefix counts only when a "/" follows it: "a" is not taken off "ab/c", nor off a path that
  // is just "a", while "a/" leaves an empty string.
  const struct {
    std::string path;
    std::string prefix;
    std::string want;
  } removals[] = {
      {"a/b/c", "a", "b/c"}, {"ab/c", "a", "ab/c"}, {"a", "a", "a"},
      {"a/", "a", ""},       {"a/b/c", "a/b", "c"}, {"/a", "", "a"},
  };
  for (const auto& c : removals)
    EXPECT_EQ(rules.RemovePrefix(c.path, c.prefix), c.want) << c.path << " - " << c.prefix;

  const PathCase names[] = {{"a/b/c.txt", "c.txt"}, {"c.txt", "c.txt"}, {"a/b/", ""}, {"", ""}};
  for (const auto& c : names)
    EXPECT_EQ(rules.GetFileName(c.in), c.want) << c.in;
}

TEST(PathManagerTest, ParseS3URL) {
  const PathManager rules;
  // The bucket ends at the first "/" after the scheme; the rest is the key, with its spaces and
  // trailing slash untouched.
  const struct {
    std::string url;
    std::string bucket;
    std::string key;
  } parsed[] = {
      {"s3://bucket", "bucket", ""},
      {"s3://bucket/", "bucket", ""},
      {"s3://bucket/projects/p/a b.txt", "bucket", "projects/p/a b.txt"},
      {"s3://bucket/dir/", "bucket", "dir/"},
  };
  for (const auto& c : parsed) {
    const auto location = rules.ParseS3URL(c.url);
    ASSERT_TRUE(location.has_value()) << c.url << ": " << location.error().message();
    EXPECT_EQ(location->bucket, c.bucket) << c.url;
    EXPECT_EQ(location->key, c.key) << c.url;
  }

  // The scheme is matched case-sensitively. An S3 URL without a bucket gets a message of its own,
  // even when a key follows.
  const PathCase failing[] = {
      {"s3:///key", "invalid S3 URL: missing bucket name"},
      {"s3://", "invalid S3 URL: missing bucket name"},
      {"https://bucket/key", "invalid S3 URL: https://bucket/key"},
      {"S3://bucket/key", "invalid S3 URL: S3://bucket/key"},
      {"/local/path", "invalid S3 URL: /local/path"},
  };
  for (const auto& c : failing) {
    const auto location = rules.ParseS3URL(c.in);
    ASSERT_FALSE(location.has_value()) << c.in;
    EXPECT_EQ(location.error().message(), c.want);
  }
}

}  // namespace
}  // namespace cloud
