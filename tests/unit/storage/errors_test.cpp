/*
 * Checks how an HTTP answer that reports a failure becomes a base::Error carrying a ServiceError.
 * ResponseError is run over a table of answers, and both the printed text and the fields reached
 * through AsServiceError are compared. The second test builds such an error directly and wraps it,
 * to separate AsServiceError, which looks at the value itself, from FindServiceError and
 * ServiceErrorCode, which search the chain below it.
 */
#include "storage/errors.h"

#include <gtest/gtest.h>

namespace storage {
namespace {

// status_text carries the number as well, as in "404 Not Found". When ResponseError falls back on
// it, the number is dropped and "Not Found" becomes the message.
net::HttpResponse answer(int status, std::string status_text, std::string body,
                         std::vector<net::Header> headers = {}) {
  return net::HttpResponse{status, std::move(status_text), std::move(headers), std::move(body)};
}

TEST(ResponseError, ReadsTheServiceErrorFromTheAnswer) {
  // want holds the separate fields and message the one line built from them: code, then ": " and
  // the message, then the status and request id in brackets. An empty message or request id leaves
  // out its piece together with its punctuation.
  struct Case {
    std::string name;
    net::HttpResponse response;
    ServiceError want;
    std::string message;
  };
  // A body with an <Error> element wins over the status line: the "no message" case keeps an empty
  // message although "Not Found" was at hand. Without such a body the code is derived from the
  // status, so a bare 404 gives NoSuchKey and a bare 403 AccessDenied.
  for (const Case& c : {
           Case{"xml body",
                answer(404, "404 Not Found",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>NoSuchKey</Code>"
                       "<Message>The specified key does not exist.</Message><Key>k</Key>"
                       "<RequestId>4442587FB7D0A2F9</RequestId></Error>"),
                {"NoSuchKey", "The specified key does not exist.", 404, "4442587FB7D0A2F9"},
                "NoSuchKey: The specified key does not exist. (status 404, request id "
                "4442587FB7D0A2F9)"},
           Case{"throttled, request id only in the header",
                answer(503, "503 Slow Down",
                       "<Error><Code>SlowDown</Code><Message>Please reduce your request rate."
                       "</Message></Error>",
                       {{"x-amz-request-id", "tx01"}}),
                {"SlowDown", "Please reduce your request rate.", 503, "tx01"},
                "SlowDown: Please reduce your request rate. (status 503, request id tx01)"},
           Case{"no message",
                answer(404, "404 Not Found", "<Error><Code>NoSuchBucket</Code></Error>"),
                {"NoSuchBucket", "", 404, ""},
                "NoSuchBucket (status 404)"},
           // HEAD answers have no body: the status decides.
           Case{"head 404",
                answer(404, "404 Not Found", "", {{"x-amz-request-id", "tx02"}}),
                {"NoSuchKey", "Not Found", 404, "tx02"},
                "NoSuchKey: Not Found (status 404, request id tx02)"},
           Case{"head 403",
                answer(403, "403 Forbidden", ""),
                {"AccessDenied", "Forbidden", 403, ""},
                "AccessDenied: Forbidden (status 403)"},
           Case{"head 503",
                answer(503, "503 Service Unavailable", ""),
                {"ServiceUnavailable", "Service Unavailable", 503, ""},
                "ServiceUnavailable: Service Unavailable (status 503)"},
           // A proxy's HTML page is no service answer either.
           Case{"html from a proxy",
                answer(502, "502 Bad Gateway", "<html><body>oops</body></html>"),
                {"BadGateway", "Bad Gateway", 502, ""},
                "BadGateway: Bad Gateway (status 502)"},
           // Redirects are never followed; the error says where it pointed.
           Case{
               "bare redirect",
               answer(307, "307 Temporary Redirect", "", {{"Location", "http://elsewhere/b/k"}}),
               {"TemporaryRedirect", "redirect to \"http://elsewhere/b/k\" not followed", 307, ""},
               "TemporaryRedirect: redirect to \"http://elsewhere/b/k\" not followed (status 307)"},
       }) {
    const base::Error err = ResponseError(c.response);
    EXPECT_EQ(err.message(), c.message) << c.name;
    EXPECT_EQ(err.kind(), base::ErrorKind::kStorageService) << c.name;
    EXPECT_EQ(err.http_status(), c.want.status) << c.name;
    // A fatal assertion is needed here, since the lines after it read through the pointer.
    const ServiceError* detail = AsServiceError(err);
    ASSERT_NE(detail, nullptr) << c.name;
    EXPECT_EQ(detail->code, c.want.code) << c.name;
    EXPECT_EQ(detail->message, c.want.message) << c.name;
    EXPECT_EQ(detail->status, c.want.status) << c.name;
    EXPECT_EQ(detail->request_id, c.want.request_id) << c.name;
  }
}

TEST(ServiceErrors, TheValueItselfOrAnywhereInTheChain) {
  const base::Error slow =
      MakeServiceError({"SlowDown", "Please reduce your request rate.", 503, "r1"});
  const base::Error wrapped = base::Wrap("upload of \"a\" to \"s3://b/a\" failed", slow);

  EXPECT_NE(AsServiceError(slow), nullptr);
  // Wrapping keeps the text, kind and status, but the outer error is not itself the service error.
  EXPECT_EQ(AsServiceError(wrapped), nullptr);
  EXPECT_TRUE(base::Is(wrapped, base::ErrorKind::kStorageService));
  EXPECT_EQ(wrapped.http_status(), 503);
  EXPECT_NE(wrapped.message().find("SlowDown: Please reduce"), std::string::npos);
  ASSERT_NE(FindServiceError(wrapped), nullptr);
  EXPECT_EQ(FindServiceError(wrapped)->request_id, "r1");
  // The code is found through the wrapping, so callers can compare it without unwrapping first.
  // For an error with no service error in its chain it is an empty string, as checked for plain
  // below.
  EXPECT_EQ(ServiceErrorCode(wrapped), "SlowDown");

  const base::Error plain("connection reset");
  EXPECT_EQ(AsServiceError(plain), nullptr);
  EXPECT_EQ(FindServiceError(base::Wrap("x", plain)), nullptr);
  EXPECT_EQ(ServiceErrorCode(plain), "");
}

}  // namespace
}  // namespace storage
