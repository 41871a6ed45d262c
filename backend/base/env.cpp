/*
 * Wraps the C library's environment calls in std::string types and expands references in text.
 * ExpandEnv copies plain characters and hands what follows a $ to scanName, whose result says both
 * what to look up and how far to skip. It makes one pass, so a $ inside an inserted value is not
 * expanded again.
 */
#include "base/env.h"

#include <stdlib.h>

#include <cctype>
#include <cstdlib>

namespace base {
namespace {

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
// Single-character special parameters ($1, $*, $?...): they expand like any other name.
bool isSpecialChar(char c) {
  return std::string_view("*#$@!?-").find(c) != std::string_view::npos ||
         std::isdigit(static_cast<unsigned char>(c));
}

struct Name {
  std::string_view name;  // empty: no name
  std::size_t width;      // characters after the "$" that belong to the reference
};

// Needs a non-empty s, which ExpandEnv ensures by copying a final $ itself. An unbraced special
// character is taken alone: "12" gives the name "1" with width 1, leaving the 2 as text.
Name scanName(std::string_view s) {
  if (s.front() == '{') {
    if (s.size() > 2 && isSpecialChar(s[1]) && s[2] == '}')
      return {s.substr(1, 1), 3};
    for (std::size_t i = 1; i < s.size(); ++i) {
      if (s[i] == '}') {
        if (i == 1)
          return {{}, 2};  // "${}": dropped
        return {s.substr(1, i - 1), i + 1};
      }
    }
    return {{}, 1};  // unclosed "${": the brace is dropped
  }
  if (isSpecialChar(s.front()))
    return {s.substr(0, 1), 1};
  std::size_t i = 0;
  while (i < s.size() && isNameChar(s[i]))
    ++i;
  return {s.substr(0, i), i};
}

}  // namespace

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr)
    return std::nullopt;
  // Copied, because a later setenv may invalidate the pointer that getenv returned.
  return std::string(value);
}

std::string GetEnvOrEmpty(const std::string& name) {
  return GetEnv(name).value_or("");
}

void SetEnv(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void SetEnvIfUnset(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 0);
}

std::string ExpandEnv(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '$' || i + 1 == text.size()) {
      out.push_back(text[i++]);
      continue;
    }
    const Name ref = scanName(text.substr(i + 1));
    if (ref.name.empty() && ref.width == 0) {
      out.push_back('$');  // "$" not followed by a name: kept
    } else if (!ref.name.empty()) {
      out += GetEnvOrEmpty(std::string(ref.name));
    }
    // The 1 is the $ itself: "${A}" has width 3, so i moves by 4.
    i += 1 + ref.width;
  }
  return out;
}

}  // namespace base
