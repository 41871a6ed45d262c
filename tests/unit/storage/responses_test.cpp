/*
 * Feeds literal XML bodies and header values to the parsers for listings, multipart uploads, dates
 * and content ranges, and checks the body written to complete an upload. The parsers return a
 * result that holds either the value or an error, so malformed input has to be refused rather than
 * yield a half-filled value. Completing an upload is special: its parser takes the whole HTTP
 * response, because a 200 answer may still hold an error.
 */
#include "storage/responses.h"

#include <gtest/gtest.h>

#include "storage/errors.h"

namespace storage {
namespace {

TEST(ParseListObjectsV2, ReadsObjectsPrefixesAndTheNextPage) {
  // EncodingType is url here, so keys and prefixes must be decoded: in "d%2Fa+b%2Bc%25.txt" the
  // plus becomes a space, %2B a plus and %25 a percent sign, giving "d/a b+c%.txt". Decoding
  // twice, or leaving the plus alone, would name another object.
  auto page = ParseListObjectsV2(R"(<?xml version="1.0" encoding="UTF-8"?>
<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">
  <Name>b</Name><Prefix>d%2F</Prefix><KeyCount>2</KeyCount><MaxKeys>2</MaxKeys>
  <Delimiter>%2F</Delimiter><EncodingType>url</EncodingType><IsTruncated>true</IsTruncated>
  <NextContinuationToken>1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM=</NextContinuationToken>
  <Contents><Key>d%2Fa+b%2Bc%25.txt</Key><LastModified>2009-10-12T17:50:30.000Z</LastModified>
    <ETag>"fba9dede5f27731c9771645a39863328"</ETag><Size>434234</Size>
    <StorageClass>STANDARD</StorageClass></Contents>
  <Contents><Key>d%2F%E2%82%AC</Key><LastModified>2009-10-12T17:50:31.5Z</LastModified>
    <ETag>"9b2cf535f27731c974343645a3985328-3"</ETag><Size>0</Size></Contents>
  <CommonPrefixes><Prefix>d%2Fsub%2F</Prefix></CommonPrefixes>
</ListBucketResult>)");
  ASSERT_TRUE(page) << page.error().message();
  ASSERT_EQ(page->objects.size(), 2u);
  EXPECT_EQ(page->objects[0].key, "d/a b+c%.txt");
  EXPECT_EQ(page->objects[0].size, 434234u);
  // The quotes belong to the ETag and are kept.
  EXPECT_EQ(page->objects[0].etag, "\"fba9dede5f27731c9771645a39863328\"");
  EXPECT_EQ(page->objects[0].last_modified.FormatRFC3339(), "2009-10-12T17:50:30Z");
  // %E2%82%AC is the three-byte UTF-8 form of the euro sign.
  EXPECT_EQ(page->objects[1].key, "d/€");
  EXPECT_EQ(page->objects[1].size, 0u);
  EXPECT_EQ(page->common_prefixes, (std::vector<std::string>{"d/sub/"}));
  EXPECT_TRUE(page->is_truncated);
  EXPECT_EQ(page->next_continuation_token, "1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM=");
}

TEST(ParseListObjectsV2, KeysAreTakenAsTheyAreWithoutUrlEncoding) {
  // The same characters as an encoded key, but without an EncodingType element, so "a+b%20" is the
  // literal name. The missing LastModified is accepted and leaves a zero time.
  auto page = ParseListObjectsV2(
      "<ListBucketResult><IsTruncated>false</IsTruncated><Contents><Key>a+b%20</Key>"
      "<Size>1</Size></Contents></ListBucketResult>");
  ASSERT_TRUE(page) << page.error().message();
  ASSERT_EQ(page->objects.size(), 1u);
  EXPECT_EQ(page->objects[0].key, "a+b%20");
  EXPECT_TRUE(page->objects[0].last_modified.IsZero());
  EXPECT_FALSE(page->is_truncated);
}

TEST(ParseListObjectsV2, RefusesWhatIsNoListing) {
  // In turn: nothing at all, XML cut off in the middle, a wrong root element, a size that is no
  // number and a date that cannot be read. One bad field fails the whole page instead of dropping
  // its object.
  for (const std::string_view xml :
       {"", "<ListBucketResult><Contents>", "<Other/>",
        "<ListBucketResult><Contents><Key>k</Key><Size>x</Size></Contents></ListBucketResult>",
        "<ListBucketResult><Contents><Key>k</Key><Size>1</Size><LastModified>yesterday"
        "</LastModified></Contents></ListBucketResult>"}) {
    EXPECT_FALSE(ParseListObjectsV2(xml)) << xml;
  }
}

TEST(Multipart, InitiateAndCompleteAnswers) {
  auto upload = ParseInitiateMultipartUpload(
      "<InitiateMultipartUploadResult><Bucket>b</Bucket><Key>k</Key>"
      "<UploadId>2~abc</UploadId></InitiateMultipartUploadResult>");
  ASSERT_TRUE(upload);
  EXPECT_EQ(*upload, "2~abc");
  // Without an upload id the later part requests would have nothing to refer to, so its absence is
  // an error.
  EXPECT_FALSE(ParseInitiateMultipartUpload("<InitiateMultipartUploadResult/>"));

  const net::HttpResponse done{200,
                               "200 OK",
                               {},
                               "<CompleteMultipartUploadResult><ETag>\"3858f6-2\"</ETag>"
                               "</CompleteMultipartUploadResult>"};
  auto etag = ParseCompleteMultipartUpload(done);
  ASSERT_TRUE(etag);
  EXPECT_EQ(*etag, "\"3858f6-2\"");
  const net::HttpResponse no_etag{
      200,
      "200 OK",
      {},
      "<CompleteMultipartUploadResult><ETag></ETag></CompleteMultipartUploadResult>"};
  // An empty ETag is still a success. The fallback "failed" tells the two apart: an error would
  // give that text, a success gives the empty string.
  EXPECT_EQ(ParseCompleteMultipartUpload(no_etag).value_or("failed"), "");
  EXPECT_FALSE(ParseCompleteMultipartUpload({200, "200 OK", {}, "<Other/>"}));

  // A failure reported inside a 200 answer.
  const net::HttpResponse failed{200,
                                 "200 OK",
                                 {{"x-amz-request-id", "r9"}},
                                 "<?xml version=\"1.0\"?>\n<Error><Code>InternalError</Code>"
                                 "<Message>We encountered an internal error.</Message></Error>"};
  auto refused = ParseCompleteMultipartUpload(failed);
  ASSERT_FALSE(refused);
  // The error must be a service error with its code, status and request id, the last taken from
  // the header, although the HTTP status says success.
  ASSERT_NE(AsServiceError(refused.error()), nullptr);
  EXPECT_EQ(AsServiceError(refused.error())->code, "InternalError");
  EXPECT_EQ(refused.error().message(),
            "InternalError: We encountered an internal error. (status 200, request id r9)");
}

TEST(Multipart, CompleteBodyListsThePartsWithEscapedETags) {
  // The ampersand must be escaped for the body to be valid XML; quotes may stand as they are in
  // element text.
  EXPECT_EQ(CompleteMultipartUploadBody({{1, "\"a1\""}, {2, "\"b&2\""}}),
            "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
            "<Part><PartNumber>1</PartNumber><ETag>\"a1\"</ETag></Part>"
            "<Part><PartNumber>2</PartNumber><ETag>\"b&amp;2\"</ETag></Part>"
            "</CompleteMultipartUpload>");
}

TEST(HeaderValues, HttpDatesAndContentRanges) {
  // 12 October 2009 was a Monday, so this also shows that the weekday name is not checked against
  // the date.
  auto date = ParseHttpDate("Wed, 12 Oct 2009 17:50:00 GMT");
  ASSERT_TRUE(date);
  EXPECT_EQ(date->FormatRFC3339(), "2009-10-12T17:50:00Z");
  // The zone must be GMT, the day must exist in its month, and the older form with dashes and a
  // two-digit year is not accepted.
  for (const std::string_view bad :
       {"", "Wed, 12 Oct 2009 17:50:00 UTC", "Wed, 31 Feb 2009 17:50:00 GMT",
        "Wed, 12 Foo 2009 17:50:00 GMT", "Wed, 12 Oct 2009 25:50:00 GMT",
        "Wednesday, 12-Oct-09 17:50:00 GMT"}) {
    EXPECT_FALSE(ParseHttpDate(bad)) << bad;
  }

  auto range = ParseContentRange("bytes 100-199/1000");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->first, 100u);
  EXPECT_EQ(range->last, 199u);
  EXPECT_EQ(range->total, 1000u);
  // An unknown total or range is refused, as are a last byte before the first and a unit other
  // than bytes. In "bytes 0-10/10" the last byte is out of range, since ten bytes end at 9.
  for (const std::string_view bad :
       {"", "bytes 100-199/*", "bytes */1000", "bytes 5-4/10", "bytes 0-10/10", "items 0-1/2"}) {
    EXPECT_FALSE(ParseContentRange(bad)) << bad;
  }
}

}  // namespace
}  // namespace storage
