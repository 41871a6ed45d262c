/*
 * Turns a refused HTTP answer into a base::Error and later finds the service's details in such an
 * error again. ResponseError fills a ServiceError from the XML body, falls back to the status line
 * and headers when the body names no code, and hands it to MakeServiceError, which builds the text
 * and attaches the struct as the error's detail. Lookups go the other way: ServiceErrorCode asks
 * FindServiceError, which tries AsServiceError along the cause chain, outermost error first.
 */
#include "storage/errors.h"

#include <fmt/format.h>

#include <pugixml.hpp>

#include "base/text.h"
#include "net/status_text.h"

namespace storage {
namespace {

struct ServiceErrorDetail : base::ErrorDetail {
  explicit ServiceErrorDetail(ServiceError service_error) : error(std::move(service_error)) {}
  const ServiceError error;
};

// The reason phrase of "404 Not Found"; the status's standard phrase when the server sent none.
std::string reasonOf(const net::HttpResponse& response) {
  const std::string_view text = response.status_text;
  // "404 Not Found" splits at index 3 and yields "Not Found"; a bare "404" has no space and takes
  // the standard phrase.
  const auto space = text.find(' ');
  if (space != std::string_view::npos)
    return std::string(text.substr(space + 1));
  return std::string(net::StandardReasonPhrase(response.status));
}

std::string codeFromStatus(int status, std::string_view reason) {
  if (status == 404)
    return "NoSuchKey";
  if (status == 403)
    return "AccessDenied";
  std::string code;
  for (const char c : reason) {
    if (c != ' ')
      code += c;
  }
  // An empty reason leaves nothing to build from, so status 599 would become "HTTP599".
  return code.empty() ? fmt::format("HTTP{}", status) : code;
}

}  // namespace

base::Error MakeServiceError(ServiceError detail) {
  std::string text = detail.code;
  if (!detail.message.empty())
    text += ": " + detail.message;
  text += fmt::format(" (status {}", detail.status);
  if (!detail.request_id.empty())
    text += ", request id " + detail.request_id;
  text += ")";
  const int status = detail.status;
  return base::Error(std::move(text), base::ErrorKind::kStorageService, status,
                     std::make_shared<const ServiceErrorDetail>(std::move(detail)));
}

base::Error ResponseError(const net::HttpResponse& response) {
  ServiceError detail;
  detail.status = response.status;
  pugi::xml_document doc;
  if (!response.body.empty() &&
      doc.load_buffer(response.body.data(), response.body.size(), pugi::parse_default)) {
    // XML without an <Error> root gives a null node, whose child values are empty strings, so the
    // fallback below still applies.
    const pugi::xml_node error = doc.child("Error");
    detail.code = error.child_value("Code");
    detail.message = error.child_value("Message");
    detail.request_id = error.child_value("RequestId");
  }
  // Without a code the body's message is replaced as well, but its request ID is kept.
  if (detail.code.empty()) {
    const std::string reason = reasonOf(response);
    detail.code = codeFromStatus(response.status, reason);
    detail.message = reason;
    if (const std::string_view location = response.HeaderValue("Location");
        response.status < 400 && !location.empty()) {
      detail.message = fmt::format("redirect to {} not followed", base::Quote(location));
    }
  }
  if (detail.request_id.empty())
    detail.request_id = std::string(response.HeaderValue("x-amz-request-id"));
  return MakeServiceError(std::move(detail));
}

const ServiceError* AsServiceError(const base::Error& err) {
  if (err.kind() != base::ErrorKind::kStorageService)
    return nullptr;
  // The returned pointer leads into the detail `err` holds, so it must not outlive that detail.
  const auto* detail = dynamic_cast<const ServiceErrorDetail*>(err.detail());
  return detail != nullptr ? &detail->error : nullptr;
}

const ServiceError* FindServiceError(const base::Error& err) {
  for (const base::Error* e = &err; e != nullptr; e = e->cause()) {
    if (const ServiceError* found = AsServiceError(*e))
      return found;
  }
  return nullptr;
}

std::string ServiceErrorCode(const base::Error& err) {
  const ServiceError* found = FindServiceError(err);
  return found != nullptr ? found->code : std::string();
}

}  // namespace storage
