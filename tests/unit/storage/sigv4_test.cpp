#include "storage/sigv4.h"

#include <gtest/gtest.h>

#include <chrono>

namespace storage {
namespace {

using namespace std::chrono;

// The example account and time of the published SigV4 examples for S3 (AWS S3 API reference,
// "Signature Calculations for the Authorization Header").
const StaticCredentials kExampleKeys{"AKIAIOSFODNN7EXAMPLE",
                                     "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""};
const auto kExampleTime = sys_days(2013y / May / 24);
constexpr std::string_view kEmptyHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string headerValue(const Signature& signature, std::string_view name) {
  for (const net::Header& header : signature.headers) {
    if (header.name == name)
      return header.value;
  }
  return "";
}

struct Example {
  std::string name;
  RequestToSign request;
  std::string canonical_request;
  std::string signature;
};

class PublishedExamples : public ::testing::TestWithParam<Example> {};

TEST_P(PublishedExamples, GiveThePublishedSignature) {
  const Example& example = GetParam();
  const Signature signature = Sign(example.request, kExampleKeys, "us-east-1", kExampleTime);
  EXPECT_EQ(signature.canonical_request, example.canonical_request);
  EXPECT_EQ(signature.signature, example.signature);
}

INSTANTIATE_TEST_SUITE_P(
    S3, PublishedExamples,
    ::testing::Values(
        Example{"GetObjectRange",
                {"GET",
                 "examplebucket.s3.amazonaws.com",
                 "/test.txt",
                 {},
                 {{"Range", "bytes=0-9"}},
                 std::string(kEmptyHash)},
                "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\n"
                "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b"
                "855\nx-amz-date:20130524T000000Z\n\nhost;range;x-amz-content-sha256;x-amz-date\n"
                "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        // The key "test$file.text" shows the path encoding: '$' becomes %24.
        Example{"PutObject",
                {"PUT",
                 "examplebucket.s3.amazonaws.com",
                 EncodeKeyPath("test$file.text"),
                 {},
                 {{"Date", "Fri, 24 May 2013 00:00:00 GMT"},
                  {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
                 Sha256Hex("Welcome to Amazon S3.")},
                "PUT\n/test%24file.text\n\ndate:Fri, 24 May 2013 00:00:00 GMT\n"
                "host:examplebucket.s3.amazonaws.com\nx-amz-content-sha256:"
                "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072\n"
                "x-amz-date:20130524T000000Z\nx-amz-storage-class:REDUCED_REDUNDANCY\n\n"
                "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class\n"
                "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072",
                "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        Example{"GetBucketLifecycle",
                {"GET",
                 "examplebucket.s3.amazonaws.com",
                 "/",
                 {{"lifecycle", ""}},
                 {},
                 std::string(kEmptyHash)},
                "GET\n/\nlifecycle=\nhost:examplebucket.s3.amazonaws.com\n"
                "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b"
                "855\nx-amz-date:20130524T000000Z\n\nhost;x-amz-content-sha256;x-amz-date\n"
                "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        // Given out of order: the canonical query sorts them.
        Example{"ListObjects",
                {"GET",
                 "examplebucket.s3.amazonaws.com",
                 "/",
                 {{"prefix", "J"}, {"max-keys", "2"}},
                 {},
                 std::string(kEmptyHash)},
                "GET\n/\nmax-keys=2&prefix=J\nhost:examplebucket.s3.amazonaws.com\n"
                "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b"
                "855\nx-amz-date:20130524T000000Z\n\nhost;x-amz-content-sha256;x-amz-date\n"
                "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"}),
    [](const auto& test) { return test.param.name; });

TEST(Sign, AuthorizationNamesKeyScopeAndSignedHeaders) {
  const Signature signature = Sign({"GET",
                                    "examplebucket.s3.amazonaws.com",
                                    "/test.txt",
                                    {},
                                    {{"Range", "bytes=0-9"}},
                                    std::string(kEmptyHash)},
                                   kExampleKeys, "us-east-1", kExampleTime);
  EXPECT_EQ(headerValue(signature, "Authorization"),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
  EXPECT_EQ(headerValue(signature, "x-amz-date"), "20130524T000000Z");
  EXPECT_EQ(headerValue(signature, "x-amz-security-token"), "");
}

TEST(Sign, SessionTokenIsSentAndSigned) {
  StaticCredentials keys = kExampleKeys;
  keys.session_token = "token/with+symbols";
  const Signature signature =
      Sign({"HEAD", "127.0.0.1:8000", "/b/k", {}, {}, std::string(kUnsignedPayload)}, keys,
           "eu-west-1", kExampleTime);
  EXPECT_EQ(headerValue(signature, "x-amz-security-token"), "token/with+symbols");
  EXPECT_NE(signature.canonical_request.find("\nx-amz-security-token:token/with+symbols\n"),
            std::string::npos);
  EXPECT_TRUE(signature.canonical_request.ends_with(
      "\nhost;x-amz-content-sha256;x-amz-date;x-amz-security-token\nUNSIGNED-PAYLOAD"));
  EXPECT_NE(signature.string_to_sign.find("\n20130524/eu-west-1/s3/aws4_request\n"),
            std::string::npos);
}

TEST(Sign, HeaderValuesAreTrimmedAndRepeatedNamesJoined) {
  const Signature signature =
      Sign({"PUT",
            "h",
            "/",
            {},
            {{"X-Amz-Meta-A", "  two   words "}, {"x-amz-meta-a", "second"}},
            std::string(kEmptyHash)},
           kExampleKeys, "us-east-1", kExampleTime);
  EXPECT_NE(signature.canonical_request.find("\nx-amz-meta-a:two words,second\n"),
            std::string::npos);
  EXPECT_NE(
      signature.canonical_request.find("\nhost;x-amz-content-sha256;x-amz-date;x-amz-meta-a\n"),
      std::string::npos);
}

TEST(Encoding, KeyPathsKeepSlashesAndEncodeEverythingElseOnce) {
  struct Case {
    std::string_view key;
    std::string_view path;
  };
  for (const Case& c :
       {Case{"a/b/c.txt", "/a/b/c.txt"}, Case{"dir/a b+c=d&e", "/dir/a%20b%2Bc%3Dd%26e"},
        Case{"100%/x", "/100%25/x"},  // '%' is data, not an escape
        Case{"already%20encoded", "/already%2520encoded"}, Case{"~user/-_.", "/~user/-_."},
        Case{"é", "/%C3%A9"}, Case{"dir//./../x", "/dir//./../x"}, Case{"", "/"}}) {
    EXPECT_EQ(EncodeKeyPath(c.key), c.path) << c.key;
  }
}

TEST(Encoding, QueryIsEncodedAndSorted) {
  EXPECT_EQ(CanonicalQuery({{"prefix", "a b/c"},
                            {"list-type", "2"},
                            {"continuation-token", "1/+=="},
                            {"delimiter", "/"}}),
            "continuation-token=1%2F%2B%3D%3D&delimiter=%2F&list-type=2&prefix=a%20b%2Fc");
  EXPECT_EQ(CanonicalQuery({{"uploads", ""}}), "uploads=");
  EXPECT_EQ(CanonicalQuery({}), "");
}

}  // namespace
}  // namespace storage
