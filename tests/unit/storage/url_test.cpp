#include "storage/url.h"

#include <gtest/gtest.h>

namespace storage {
namespace {

TEST(ParseUrl, TellsObjectsFromLocalPaths) {
  struct Case {
    std::string_view text;
    bool remote;
    std::string_view bucket;
    std::string_view key;
    std::string_view string;
  };
  for (const Case& c : {
           Case{"s3://bucket/dir/file.bin", true, "bucket", "dir/file.bin",
                "s3://bucket/dir/file.bin"},
           Case{"s3://bucket", true, "bucket", "", "s3://bucket"},
           Case{"s3://bucket/", true, "bucket", "", "s3://bucket"},
           Case{"s3://bucket/dir/", true, "bucket", "dir/", "s3://bucket/dir/"},
           Case{"s3://b/a//b c", true, "b", "a//b c", "s3://b/a//b c"},
           Case{"s3://b//lead", true, "b", "/lead", "s3://b//lead"},
           Case{"/home/me/file.bin", false, "", "", "/home/me/file.bin"},
           Case{"relative/dir/", false, "", "", "relative/dir/"},
           Case{"S3://bucket/key", false, "", "", "S3://bucket/key"},  // the scheme is lower case
           Case{"s3:/bucket/key", false, "", "", "s3:/bucket/key"},
       }) {
    auto url = ParseUrl(c.text);
    ASSERT_TRUE(url) << c.text << ": " << url.error().message();
    EXPECT_EQ(url->IsRemote(), c.remote) << c.text;
    EXPECT_EQ(IsRemoteUrl(c.text), c.remote) << c.text;
    EXPECT_EQ(url->bucket, c.bucket) << c.text;
    EXPECT_EQ(url->key, c.key) << c.text;
    EXPECT_EQ(url->String(), c.string) << c.text;
    EXPECT_EQ(url->path, c.remote ? "" : c.text) << c.text;
  }
}

TEST(ParseUrl, RefusesWhatNamesNothing) {
  EXPECT_EQ(ParseUrl("").error().message(), "empty path");
  EXPECT_EQ(ParseUrl("s3://").error().message(), "invalid S3 URL \"s3://\": no bucket name");
  EXPECT_EQ(ParseUrl("s3:///key").error().message(),
            "invalid S3 URL \"s3:///key\": no bucket name");
}

}  // namespace
}  // namespace storage
