#include "base/error.h"

namespace base {

Error::Error(std::string message, ErrorKind kind, int http_status)
    : message_(std::move(message)), kind_(kind), http_status_(http_status) {}

Error Error::Wrap(std::string_view context, Error cause) {
  Error outer(std::string(context) + ": " + cause.message_, cause.kind_, cause.http_status_);
  outer.cause_ = std::make_shared<const Error>(std::move(cause));
  return outer;
}

bool Is(const Error& err, ErrorKind kind) {
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    if (e->kind() == kind)
      return true;
  }
  return false;
}

}  // namespace base
