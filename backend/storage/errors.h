#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "net/http_client.h"

namespace storage {

// What the storage service said when it refused a request: its error code ("NoSuchKey",
// "SlowDown", "AccessDenied", "SignatureDoesNotMatch", ...), its message, the HTTP status and the
// request ID it gave the request. Carried in the detail of a base::Error of kind
// base::ErrorKind::kStorageService. A plain value.
struct ServiceError {
  std::string code;
  std::string message;
  int status = 0;
  std::string request_id;
};

// The error value for `detail`. Its message reads
//   "<code>: <message> (status <status>, request id <request id>)"
// for example "NoSuchKey: The specified key does not exist. (status 404, request id tx00...)";
// without a request ID the parenthesis holds the status alone, and without a message the code is
// followed directly by it ("NoSuchBucket (status 404, request id tx00...)"). Its http_status() is
// the status.
base::Error MakeServiceError(ServiceError detail);

// The service error of an answer with status >= 300. The code, message and request ID come from
// the S3 XML error body (<Error><Code>, <Message>, <RequestId>) and, for the request ID, from the
// x-amz-request-id header when the body has none. An answer without a usable body (HEAD answers
// never have one) gets its code from the status: 404 "NoSuchKey", 403 "AccessDenied", others the
// reason phrase without spaces (503 "ServiceUnavailable"), with the reason phrase as its message;
// a redirect's message names where it pointed ("redirect to \"<Location>\" not followed").
base::Error ResponseError(const net::HttpResponse& response);

// The error's own service detail when the error value itself is a storage service error, else
// nullptr; an error that merely wraps one gives nullptr.
const ServiceError* AsServiceError(const base::Error& err);

// The first service detail along the wrapped chain of `err`, or nullptr.
const ServiceError* FindServiceError(const base::Error& err);

// The code of FindServiceError(err); empty when the chain holds no service error.
std::string ServiceErrorCode(const base::Error& err);

}  // namespace storage
