/*
 * Checks how an endpoint, region, bucket and key become the origin, host and encoded path of a
 * storage request. Without an endpoint the AWS host for the region is used, with the bucket in the
 * host name where it fits. With one, the bucket goes into the path. Endpoints that carry more than
 * scheme, host and port are refused.
 */
#include "storage/addressing.h"

#include <gtest/gtest.h>

namespace storage {
namespace {

// Slashes in a key stay as separators, while a space becomes %20 and a plus %2B. An empty key
// gives "/" when the bucket is in the host, but "/b" without a trailing slash when it is in the
// path.
TEST(ResolveTarget, AddressesBucketsAndKeys) {
  struct Case {
    std::string_view endpoint;
    std::string_view region;
    std::string_view bucket;
    std::string_view key;
    RequestTarget want;
  };
  // The endpoint rows show the clean-up: a missing scheme means https, a final slash is dropped,
  // and port 443 goes with https as 80 does with http. Port 8000 stays in both origin and host,
  // and an IPv6 address keeps its brackets.
  for (const Case& c : {
           // AWS: virtual-host style for buckets that fit in a host name.
           Case{"",
                "eu-west-1",
                "my-bucket",
                "dir/a b.txt",
                {"https://my-bucket.s3.eu-west-1.amazonaws.com",
                 "my-bucket.s3.eu-west-1.amazonaws.com", "/dir/a%20b.txt"}},
           Case{"",
                "us-east-1",
                "my-bucket",
                "",
                {"https://my-bucket.s3.us-east-1.amazonaws.com",
                 "my-bucket.s3.us-east-1.amazonaws.com", "/"}},
           // Dots would not match the wildcard certificate; capitals are no host label.
           Case{"",
                "us-east-1",
                "my.bucket",
                "k",
                {"https://s3.us-east-1.amazonaws.com", "s3.us-east-1.amazonaws.com",
                 "/my.bucket/k"}},
           Case{
               "",
               "us-east-1",
               "MyBucket",
               "k",
               {"https://s3.us-east-1.amazonaws.com", "s3.us-east-1.amazonaws.com", "/MyBucket/k"}},
           // A custom endpoint: path-style, the port kept unless it is the scheme's default.
           Case{"http://127.0.0.1:8000",
                "us-east-1",
                "b",
                "dir/k+1",
                {"http://127.0.0.1:8000", "127.0.0.1:8000", "/b/dir/k%2B1"}},
           Case{"https://s3.example.com:443/",
                "x",
                "b",
                "k",
                {"https://s3.example.com", "s3.example.com", "/b/k"}},
           Case{"http://s3.example.com:80",
                "x",
                "b",
                "k",
                {"http://s3.example.com", "s3.example.com", "/b/k"}},
           Case{"s3.wasabisys.com",
                "x",
                "b",
                "k",
                {"https://s3.wasabisys.com", "s3.wasabisys.com", "/b/k"}},
           Case{"http://[::1]:9000", "x", "b", "", {"http://[::1]:9000", "[::1]:9000", "/b"}},
           Case{"http://127.0.0.1:8000",
                "x",
                "",
                "",
                {"http://127.0.0.1:8000", "127.0.0.1:8000", "/"}},
       }) {
    auto target = ResolveTarget(c.endpoint, c.region, c.bucket, c.key);
    // Ends the test on a refused endpoint, since the checks below read the target's fields.
    ASSERT_TRUE(target) << c.endpoint << ": " << target.error().message();
    EXPECT_EQ(target->origin, c.want.origin) << c.endpoint << " " << c.bucket;
    EXPECT_EQ(target->host, c.want.host) << c.endpoint << " " << c.bucket;
    EXPECT_EQ(target->encoded_path, c.want.encoded_path) << c.endpoint << " " << c.bucket;
  }
}

// Each endpoint breaks one rule: an unsupported scheme, a base path, a query, user information,
// and a missing host.
TEST(ResolveTarget, RefusesEndpointsThatAreNotAnOrigin) {
  for (const std::string_view endpoint :
       {"ftp://host", "http://host/base", "http://host?x=1", "http://user@host", "http://"}) {
    auto target = ResolveTarget(endpoint, "us-east-1", "b", "k");
    ASSERT_FALSE(target) << endpoint;
    // Only the opening is compared, with the endpoint quoted as given; the reason after the colon
    // may vary.
    EXPECT_TRUE(target.error().message().starts_with("invalid storage endpoint \"" +
                                                     std::string(endpoint) + "\": "))
        << target.error().message();
  }
}

}  // namespace
}  // namespace storage
