#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace base {

// What went wrong, for callers that branch on the failure rather than print it.
enum class ErrorKind {
  kGeneric,
  kCanceled,          // the operation's Context was cancelled
  kDeadlineExceeded,  // the operation's Context passed its deadline
  kNotFound,          // a file, key or record that does not exist
  kAlreadyExists,     // a file that was to be made new exists already
  kHttpStatus,        // a peer answered with an error status (see Error::http_status)
  kStorageService,    // the storage service refused a request (its code is in the detail)
};

// Structured facts that a module attaches to an error it makes, such as a storage service's error
// code and request ID. base only carries the detail; the module that made it defines and reads it
// (storage/errors.h). Immutable once attached.
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

// An error value: a complete message, a kind, and optionally the error it wraps.
//
// Wrap("failed to get projects", inner) reads "failed to get projects: <inner's message>" and keeps
// `inner` reachable through cause(), the way a wrapped error keeps its cause. Errors are immutable
// and cheap to copy (the cause chain is shared), so they can be handed across threads freely.
class Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kGeneric, int http_status = 0,
                 std::shared_ptr<const ErrorDetail> detail = nullptr);

  // "<context>: <cause.message()>", with `cause` kept as the wrapped error. The outer error takes
  // the cause's kind and HTTP status, so Is() and http_status() answer for the whole chain.
  static Error Wrap(std::string_view context, Error cause);
  // An error whose whole message is `message` (which quotes the cause where it likes: "upload
  // failed: 3 succeeded, 1 failed (first error: <cause>)"), with `cause` kept as by Wrap.
  static Error WithCause(std::string message, Error cause);

  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }
  // The HTTP status of the innermost error that carries one; 0 when none does.
  int http_status() const { return http_status_; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return cause_.get(); }
  // This error's own detail, or nullptr. Unlike the kind, Wrap does not pass it on: the outer
  // error is not itself the error that carries it (walk cause() to find it).
  const ErrorDetail* detail() const { return detail_.get(); }

 private:
  std::string message_;
  ErrorKind kind_;
  int http_status_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const ErrorDetail> detail_;
};

// True when `err` or any error it wraps is of `kind`.
bool Is(const Error& err, ErrorKind kind);

// The system's text for an errno value in the lower case of the program's other messages
// ("no such file or directory"). ENOENT gives kNotFound, EEXIST kAlreadyExists.
Error SystemError(int err);
// "<op> <path>: <system text>", as a failed file operation reads ("open .env: no such file or
// directory").
Error SystemError(std::string_view op, std::string_view path, int err);

// Shorthand used everywhere: Wrap(context, err).
inline Error Wrap(std::string_view context, Error cause) {
  return Error::Wrap(context, std::move(cause));
}

// Results: a value or an Error. Nothing in the backend reports failure by throwing.
template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message, ErrorKind kind = ErrorKind::kGeneric) {
  return std::unexpected(Error(std::move(message), kind));
}
inline std::unexpected<Error> Fail(Error err) {
  return std::unexpected(std::move(err));
}

}  // namespace base
