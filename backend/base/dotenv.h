#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

// ".env" files: KEY=VALUE lines that fill in settings the environment does not already have.
//
// Accepted: blank lines and "#" comments; an optional "export " before the key; values bare
// (trimmed, " #..." ends them), in single quotes (taken literally) or in double quotes (with
// \n \r \t \" \\ \$ escapes); quoted values may span lines. "$NAME"/"${NAME}" in bare and
// double-quoted values expand to earlier keys of the same file, else to the environment.

// Parses `text`; the whole text or nothing (an error names the line).
Result<std::map<std::string, std::string>> ParseDotEnv(std::string_view text);

// Reads and parses `path`, then sets each variable that `wanted` accepts and the environment does
// not have yet. Returns the names of the file's other variables, which are left out, in byte
// order. Not thread-safe with respect to other environment readers: call during start-up only.
Result<std::vector<std::string>> LoadDotEnv(const std::string& path,
                                            const std::function<bool(std::string_view)>& wanted);

}  // namespace base
