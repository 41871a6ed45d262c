/*
 * Builds Error values and searches their cause chains. Wrap composes the text and leaves the
 * linking to WithCause. The SystemError overloads make errors with no cause, the second putting
 * the operation and path before the text of the first.
 */
#include "base/error.h"

#include <cctype>
#include <cerrno>
#include <system_error>

namespace base {

Error::Error(std::string message, ErrorKind kind, int http_status,
             std::shared_ptr<const ErrorDetail> detail)
    : message_(std::move(message)),
      kind_(kind),
      http_status_(http_status),
      detail_(std::move(detail)) {}

Error Error::Wrap(std::string_view context, Error cause) {
  std::string message = std::string(context) + ": " + cause.message_;
  return WithCause(std::move(message), std::move(cause));
}

Error Error::WithCause(std::string message, Error cause) {
  // Kind and status are read here, before the next line moves cause away. The detail is not
  // copied, so it stays reachable only through cause().
  Error outer(std::move(message), cause.kind_, cause.http_status_);
  outer.cause_ = std::make_shared<const Error>(std::move(cause));
  return outer;
}

Error SystemError(int err) {
  std::string text = std::generic_category().message(err);
  // Only the first letter is lowered, so capitals later in the text survive.
  if (!text.empty())
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  ErrorKind kind = ErrorKind::kGeneric;
  if (err == ENOENT)
    kind = ErrorKind::kNotFound;
  else if (err == EEXIST)
    kind = ErrorKind::kAlreadyExists;
  return Error(std::move(text), kind);
}

Error SystemError(std::string_view op, std::string_view path, int err) {
  Error inner = SystemError(err);
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += inner.message();
  return Error(std::move(text), inner.kind());
}

bool Is(const Error& err, ErrorKind kind) {
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    if (e->kind() == kind)
      return true;
  }
  return false;
}

}  // namespace base
