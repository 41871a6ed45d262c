#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// Environment access. The environment is changed only during start-up (the build settings and
// ".env" files), before other threads run; after that nothing in the program calls SetEnv,
// SetEnvIfUnset or setenv, so reading it is safe from any thread, and it never holds a secret that
// a child process would inherit (storage credentials go to the clients that sign with them, never
// into the environment).

// The variable's value; nullopt when unset.
std::optional<std::string> GetEnv(const std::string& name);
// The variable's value; empty when unset.
std::string GetEnvOrEmpty(const std::string& name);
// Sets `name` to `value`, replacing any value it had.
void SetEnv(const std::string& name, const std::string& value);
// Sets `name` only when it is not set yet (an empty value counts as set).
void SetEnvIfUnset(const std::string& name, const std::string& value);

// Replaces "$NAME" and "${NAME}" by the value of the environment variable (nothing when unset),
// the way a POSIX shell expands them in double quotes: a name is letters, digits and underscores;
// "${}" and an unclosed "${" are dropped; a "$" followed by nothing name-like stays as it is.
std::string ExpandEnv(std::string_view text);

}  // namespace base
